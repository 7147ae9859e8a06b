#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "net_fixture.h"
#include "sim/trace/recorders.h"
#include "sim/trace/relay_log.h"
#include "sim/world/lab_service.h"
#include "sim/world/relay_server.h"

namespace {

using nettest::kLatencyNs;
using nettest::RecordingClient;

const std::string kStats =
    "GET /quel/rest/stats?nid=123456&ip=192.168.1.8&app=Boya&data=24.5000 HTTP/1.1\r\n"
    "Host: relay.boya.local\r\n\r\n\r\n";
const std::string kSensor =
    "GET /Tidelog/REST/WebService/SetSensorValueById?id=5&value=24.5000 HTTP/1.1\r\n"
    "Host: relay.boya.local\r\n\r\n\r\n";
const std::string kFeed =
    "GET /rest/feed HTTP/1.1\r\nHost: lab.boya.local\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml\r\n"
    "Accept-Language: es-ES,es\r\nConnection: keep-alive\r\n\r\n\r\n\r\n";

class ServicesTest : public ::testing::Test {
protected:
    // Sends the bytes on a new connection and lets the exchange finish.
    std::unique_ptr<sim::TcpConnection> exchange(const sim::http::ServiceAddress& to, const std::string& bytes) {
        return exchange(to, bytes, client);
    }
    std::unique_ptr<sim::TcpConnection> exchange(const sim::http::ServiceAddress& to, const std::string& bytes,
                                                 RecordingClient& from) {
        sim::ConnectResult result{};
        auto connection = net.connect(to.host, to.port, from, result);
        EXPECT_EQ(result, sim::ConnectResult::ok);
        connection->send(bytes);
        nettest::run_for_ns(engine, 10 * kLatencyNs);
        return connection;
    }

    sim::Engine engine{nettest::kClockHz};
    sim::trace::Hub hub{engine};
    sim::trace::RequestLog relay_records{hub, sim::kRelayAddress.host};
    sim::trace::RequestLog lab_records{hub, sim::kLabAddress.host};
    sim::Network net{engine, hub, kLatencyNs};
    sim::RelayServer relay{net};
    sim::LabService lab{net};
    RecordingClient client{engine};
};

TEST_F(ServicesTest, RelayRecordsBothUploadRequestsOnOneConnection) {
    const std::string log_path = ::testing::TempDir() + "relay_services_test.jsonl";
    auto writer = std::make_unique<sim::trace::RelayLog>(hub, log_path, sim::kRelayAddress.host);
    exchange(sim::kRelayAddress, kStats + kSensor);
    ASSERT_TRUE(writer->file().close());
    std::ostringstream log;
    log << std::ifstream(log_path).rdbuf();

    ASSERT_EQ(relay_records.records().size(), 2u);
    const auto& stats = relay_records.records()[0];
    EXPECT_EQ(stats.t_ns, kLatencyNs);
    EXPECT_EQ(stats.path, "/quel/rest/stats");
    EXPECT_EQ(stats.status, 200);
    EXPECT_EQ(relay_records.records()[1].params,
              (std::vector<sim::http::QueryParam>{{"id", "5"}, {"value", "24.5000"}}));
    EXPECT_EQ(log.str(),
              "{\"t_ns\":2000000,\"method\":\"GET\",\"path\":\"/quel/rest/stats\",\"query\":[[\"nid\",\"123456\"],"
              "[\"ip\",\"192.168.1.8\"],[\"app\",\"Boya\"],[\"data\",\"24.5000\"]],\"host\":\"relay.boya.local\","
              "\"status\":200}\n"
              "{\"t_ns\":2000000,\"method\":\"GET\",\"path\":\"/Tidelog/REST/WebService/SetSensorValueById\","
              "\"query\":[[\"id\",\"5\"],[\"value\",\"24.5000\"]],\"host\":\"relay.boya.local\",\"status\":200}\n");
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nOK\n";
    EXPECT_EQ(client.received, ok + ok);
    EXPECT_EQ(client.arrivals.front().t_ns, 2 * kLatencyNs);
    EXPECT_FALSE(client.closed);
}

TEST_F(ServicesTest, MalformedRequestGets400AndClose) {
    exchange(sim::kRelayAddress, kStats + "GET /x HTTP/1.1\r\nHost relay\r\n\r\n" + kSensor);
    ASSERT_EQ(relay_records.records().size(), 2u);
    const auto& bad = relay_records.records()[1];
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.error, "bad_header_line");
    EXPECT_EQ(bad.path, "/x");
    EXPECT_NE(client.received.find("HTTP/1.1 400 Bad Request\r\n"), std::string::npos);
    EXPECT_NE(client.received.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(sim::relay_log_line(bad).find(",\"error\":\"bad_header_line\"}"), sim::relay_log_line(bad).size() - 27);
}

TEST_F(ServicesTest, MalformedHeadGets400WithoutBody) {
    const std::string head_of_400 =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n";
    const sim::http::ServiceAddress services[] = {sim::kRelayAddress, sim::kLabAddress};
    for (const auto& service : services) {
        RecordingClient reader{engine};
        exchange(service, "HEAD /x HTTP/1.1\r\nHost: a\r\nBad Header\r\n\r\n", reader);
        EXPECT_EQ(reader.received, head_of_400) << service.host;
        EXPECT_TRUE(reader.closed);
        // A GET that is malformed the same way still gets the body.
        RecordingClient getter{engine};
        exchange(service, "GET /x HTTP/1.1\r\nHost: a\r\nBad Header\r\n\r\n", getter);
        EXPECT_EQ(getter.received, head_of_400 + "Bad Request\n") << service.host;
    }
}

TEST_F(ServicesTest, ConnectionCloseIsHonoured) {
    exchange(sim::kRelayAddress, "GET /a HTTP/1.1\r\nHost: r\r\nConnection: close\r\n\r\n" + kSensor);
    EXPECT_EQ(relay_records.records().size(), 1u);
    EXPECT_TRUE(client.closed);
}

TEST_F(ServicesTest, JsonEscaping) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\r\n\t\x01\x7f", "\\r\\n\\t\\u0001\\u007f"},
        {"a\xc3\xb1o", "a\xc3\xb1o"},
        {"\xff", "\\u00ff"},
        {"\xc3", "\\u00c3"},
        {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sim::json_escape(in), out) << out;
}

// What the firmware's feed query reads from the reply.
long scan_feed(const std::string& reply) {
    std::string copy = reply;
    char* line = std::strtok(copy.data(), "\r\n");
    long value = 0;
    while (line != nullptr && (line = std::strtok(nullptr, "\r\n")) != nullptr) {
        if (std::strncmp(line, "<html>", 6) == 0) {
            int v = 0;
            if (std::sscanf(line, "<html> <title>Quelion Feed</title><body><h1>%d", &v) == 1) value = v;
            break;
        }
    }
    return value;
}

TEST_F(ServicesTest, LabFeedPage) {
    for (const std::int64_t value : {42, 0, -7, 2147483647}) {
        RecordingClient reader{engine};
        lab.set_feed_value(value);
        exchange(sim::kLabAddress, kFeed, reader);
        EXPECT_LT(reader.received.size(), 200u);
        EXPECT_EQ(scan_feed(reader.received), value);
        EXPECT_EQ(reader.received.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", 0), 0u);
        EXPECT_NE(reader.received.find("\r\n\r\n" + sim::LabService::feed_page(value)), std::string::npos);
        EXPECT_FALSE(reader.closed);
    }
    EXPECT_EQ(lab_records.records().back().host, "lab.boya.local");
}

TEST_F(ServicesTest, LabOtherPaths) {
    struct PathCase {
        const char* request;
        int status;
    };
    const PathCase cases[] = {
        {"GET /rest/other HTTP/1.1\r\nHost: lab\r\n\r\n", 404},
        {"GET / HTTP/1.1\r\nHost: lab\r\n\r\n", 404},
        {"POST /rest/feed HTTP/1.1\r\nHost: lab\r\n\r\n", 405},
        {"HEAD /rest/feed HTTP/1.1\r\nHost: lab\r\n\r\n", 200},
    };
    for (const PathCase& c : cases) {
        RecordingClient reader{engine};
        exchange(sim::kLabAddress, c.request, reader);
        EXPECT_EQ(lab_records.records().back().status, c.status) << c.request;
        EXPECT_EQ(reader.received.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.request;
        EXPECT_EQ(reader.received.find("<html>"), std::string::npos) << c.request;  // HEAD has no body
    }
}

}  // namespace
