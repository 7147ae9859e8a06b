// The driver's and the server client's operations with nothing answering on
// UART0: the bytes each one sends, the time it waits, what it returns.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "WiFly.h"
#include "quelion.h"
#include "task.h"
#include "uart.h"
#include "wifi_board.h"

namespace {

using wifitest::WifiBoard;

struct OperationCase {
    const char* name;
    std::function<uint32_t(char* response)> operation;
    std::string expected;
    portTickType min_ticks;  // waits and quiet checks
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class Operations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(Operations, SendTheirLinesAndWaitTheirTimeOuts) {
    const OperationCase& c = GetParam();
    WifiBoard wb;
    std::vector<char> response(WF_RESPONSE_SIZE, 'x');
    portTickType ticks = 0;
    uint32_t result = 1;
    wb.run_task([&] {
        UARTInit(WF_UART, WF_DEFAULT_BR);
        const portTickType start = xTaskGetTickCount();
        result = c.operation(response.data());
        ticks = xTaskGetTickCount() - start;
    });
    EXPECT_EQ(wb.tx_text(), c.expected);
    EXPECT_EQ(result, 0u);
    EXPECT_GE(ticks, c.min_ticks);
    // The transmission at 57600 baud and the tick alignment at most.
    EXPECT_LE(ticks, c.min_ticks + 30);
    EXPECT_TRUE(wb.console_text().empty());
}

const std::string kStats = "GET /quel/rest/stats?nid=480213&ip=192.168.1.8&app=Boya&data=";
const std::string kHostEnd = " HTTP/1.1\r\nHost: relay.boya.local\r\n\r\n\r\n";
float g_reading = 24.5f;

// A capture waits its time-out and at least one 5 ms quiet check.
constexpr portTickType capture(portTickType timeout) { return timeout + 5; }

// Runs an operation with no result and no response buffer of the caller's.
template <typename Fn>
std::function<uint32_t(char*)> noResult(Fn fn) {
    return [fn](char*) {
        fn();
        return 0u;
    };
}

INSTANTIATE_TEST_SUITE_P(
    Driver, Operations,
    ::testing::Values(
        OperationCase{"init", [](char* r) { return wiFlyInit(r) + (r[0] != '\0'); }, "", 3000 + 1000 + capture(4000)},
        OperationCase{"enter", [](char* r) { return wiFlyEnter(r) + (r[0] != '\0'); }, "$$$", 300 + capture(4000)},
        OperationCase{"empty_command", [](char* r) { return wiflySendCommand("", r, 50); }, "\r\n", capture(50)},
        OperationCase{"longest_timeout", [](char* r) { return wiflySendCommand("show net", r, 65535); },
                      "show net\r\n", capture(65535)},
        OperationCase{"exit", [](char* r) { return wiFlyExit(r); }, "exit\r\n", capture(1000)},
        OperationCase{"ping", [](char* r) { return wiFlyPing(r, "192.168.1.1", 3); }, "ping 192.168.1.1 3\r\n",
                      capture(1000 + 3 * 1000)},
        // 4294968 pings would wrap a 32-bit product to 1704 ms: the wait stays at its cap.
        OperationCase{"ping_many", [](char* r) { return wiFlyPing(r, "1.1.1.1", 4294968); },
                      "ping 1.1.1.1 4294968\r\n", capture(65535)},
        // 28 characters do not fit the 25-byte line: nothing is sent.
        OperationCase{"ping_too_long", [](char* r) { return wiFlyPing(r, "255.255.255.255", -100000); }, "", 0},
        OperationCase{"rssi", [](char* r) { return wiFlyShowRSSI(r); }, "show rssi\r\n", capture(1000)},
        OperationCase{"ip", [](char* r) { return wiFlyGetIP(r); }, "get ip a\r\n", capture(1000)},
        OperationCase{"channel", [](char* r) { return wiFlyGetChannel(r); }, "get wlan\r\n", capture(1000)},
        OperationCase{"uptime", [](char* r) { return wiFlyShowUpTime(r); }, "show time\r\n", capture(1000)},
        OperationCase{"baud_rate", [](char* r) { return wiFlySetBaudRate(r, 9600); },
                      "set uart baud 9600\r\nsave\r\nreboot\r\n", capture(50) + capture(1000) + capture(4000)}),
    wifitest::CaseName());

INSTANTIATE_TEST_SUITE_P(
    Client, Operations,
    ::testing::Values(
        OperationCase{"open", noResult([] { quelionOpen(); }), "open relay.boya.local 8082\r\n", capture(2000)},
        OperationCase{"close", noResult([] { quelionClose(); }), "close\r\n", capture(2000)},
        OperationCase{"stats_reading", noResult([] { quelionSendDatof(&g_reading); }),
                      kStats + "24.5000" + kHostEnd, capture(2000)},
        OperationCase{"stats_number", noResult([] { quelionSendDato(65535); }), kStats + "65535" + kHostEnd,
                      capture(2000)},
        OperationCase{"sensor_database", noResult([] { sendDatoBBDDf(5, &g_reading); }),
                      "GET /Tidelog/REST/WebService/SetSensorValueById?id=5&value=24.5000" + kHostEnd,
                      capture(2000)},
        OperationCase{"lab_settings", [](char* r) { quelionConf(r); return 0u + (r[0] != '\0'); },
                      "set ip proto 18\r\nset dns name lab.boya.local\r\nset ip host 0\r\nset ip remote 80\r\n"
                      "set com remote 0\r\nset option format 0\r\n",
                      6 * capture(50)}),
    wifitest::CaseName());

}  // namespace
