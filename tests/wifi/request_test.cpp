// The request texts of the server client, built into buffers of their exact
// size so that a write past the end is caught by the sanitizer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "quelion.h"
#include "sim/board/board.h"
#include "wifi_board.h"

namespace {

const std::string kStatsHead = "GET /quel/rest/stats?nid=480213&ip=192.168.1.8&app=Boya&data=";
const std::string kBBDDHead = "GET /Tidelog/REST/WebService/SetSensorValueById?id=";
const std::string kRelay = "relay.boya.local";

std::string statsRequest(const std::string& value, const std::string& host) {
    return kStatsHead + value + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::string bbddRequest(const std::string& id, const std::string& value, const std::string& host) {
    return kBBDDHead + id + "&value=" + value + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

enum class Kind { statsFloat, statsInt, bbdd };

struct RequestCase {
    const char* name;
    Kind kind;
    float reading;
    uint16_t number;
    uint32_t id;
    std::string host;
    std::string expected;  // empty: does not fit, nothing built
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestBuilders : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBuilders, BuildTheRequestInPieceOrder) {
    const RequestCase& c = GetParam();
    std::vector<char> comando(QL_COMMAND_SIZE, 'x');
    std::vector<char> tmp(QL_VALUE_SIZE, 'x');
    uint32_t length = 0;
    sim::Board board;
    board.exec([&] {
        switch (c.kind) {
        case Kind::statsFloat:
            quelionValuef(tmp.data(), c.reading);
            length = quelionStatsRequest(comando.data(), QL_COMMAND_SIZE, tmp.data(), c.host.c_str());
            break;
        case Kind::statsInt:
            quelionValue(tmp.data(), c.number);
            length = quelionStatsRequest(comando.data(), QL_COMMAND_SIZE, tmp.data(), c.host.c_str());
            break;
        case Kind::bbdd:
            quelionValuef(tmp.data(), c.reading);
            length = quelionBBDDRequest(comando.data(), QL_COMMAND_SIZE, c.id, tmp.data(), c.host.c_str());
            break;
        }
    });
    EXPECT_EQ(length, c.expected.size());
    EXPECT_EQ(std::string(comando.data()), c.expected);
    EXPECT_EQ(comando.back(), '\0');
}

const std::string kHost16 = "abcdefghijklmnop";
const std::string kHost17 = "abcdefghijklmnopq";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestBuilders,
    ::testing::Values(
        RequestCase{"stats_24_5", Kind::statsFloat, 24.5f, 0, 0, kRelay, statsRequest("24.5000", kRelay)},
        RequestCase{"bbdd_24_5", Kind::bbdd, 24.5f, 0, 5, kRelay, bbddRequest("5", "24.5000", kRelay)},
        RequestCase{"stats_min", Kind::statsFloat, -50.0f, 0, 0, kRelay, statsRequest("-50.0000", kRelay)},
        RequestCase{"stats_max", Kind::statsFloat, 280.0f, 0, 0, kRelay, statsRequest("280.0000", kRelay)},
        RequestCase{"stats_5", Kind::statsFloat, 5.0f, 0, 0, kRelay, statsRequest("5.0000", kRelay)},
        RequestCase{"bbdd_id_cut", Kind::bbdd, 5.0f, 0, 4294967295u, kRelay, bbddRequest("429496", "5.0000", kRelay)},
        RequestCase{"int_0", Kind::statsInt, 0, 0, 0, kRelay, statsRequest("0", kRelay)},
        RequestCase{"int_65535", Kind::statsInt, 0, 65535, 0, kRelay, statsRequest("65535", kRelay)},
        // Readings beyond the sensor's range are clamped to it.
        RequestCase{"above_range", Kind::statsFloat, 1.0e9f, 0, 0, kRelay, statsRequest("280.0000", kRelay)},
        RequestCase{"below_range", Kind::bbdd, -12345.678f, 0, 5, kRelay, bbddRequest("5", "-50.0000", kRelay)},
        RequestCase{"infinite", Kind::statsFloat, -kInf, 0, 0, kRelay, statsRequest("-50.0000", kRelay)},
        RequestCase{"not_a_number", Kind::statsFloat, kNaN, 0, 0, kRelay, statsRequest("nan", kRelay)},
        // 109 characters and the terminator: comando exactly full.
        RequestCase{"fills_comando", Kind::bbdd, -50.0f, 0, 123456, kHost16, bbddRequest("123456", "-50.0000", kHost16)},
        RequestCase{"host_too_long", Kind::bbdd, -50.0f, 0, 123456, kHost17, ""}),
    wifitest::CaseName());

TEST(RequestBuilders, FeedRequestEndsInThreeEmptyLines) {
    std::vector<char> comando(QL_FEED_COMMAND_SIZE, 'x');
    uint32_t length = 0;
    sim::Board board;
    board.exec([&] { length = quelionFeedRequest(comando.data(), QL_FEED_COMMAND_SIZE, "lab.boya.local"); });
    const std::string expected =
        "GET /rest/feed HTTP/1.1\r\nHost: lab.boya.local\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml\r\n"
        "Accept-Language: es-ES,es\r\nConnection: keep-alive\r\n\r\n\r\n";
    EXPECT_EQ(std::string(comando.data()), expected);
    EXPECT_EQ(length, 145u + std::strlen("lab.boya.local"));
}

}  // namespace
