// Network join: the key or passphrase line the auth mode chooses, the join
// line, and the response buffer left holding the join's answer alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "WiFly.h"
#include "task.h"
#include "uart.h"
#include "wifi_board.h"

namespace {

using wifitest::WifiBoard;

const std::string kPass = "0123456789abcdef0123456789a";
const std::string kJoinAnswer = "Auto-Assoc bya chan=6 mode=WEP SCAN OK\r\n<4.41> ";
// The command buffer holds 99 characters: longest key 86, passphrase 83, name 94.
const std::string kLongestKey(86, 'k');
const std::string kKeyTooLong(87, 'k');
const std::string kPhraseTooLong(84, 'p');
const std::string kLongestName(94, 'n');
const std::string kNameTooLong(95, 'n');

struct JoinCase {
    const char* name;
    std::string ssid;
    int authmode;
    std::string pass;
    std::string expected;  // bytes on UART0
    portTickType min_ticks;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinWlan : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinWlan, SendsTheChosenLinesAndKeepsOnlyTheJoinAnswer) {
    const JoinCase& c = GetParam();
    WifiBoard wb;
    const std::string join_line = "join " + c.ssid + "\r\n";
    const bool joins = c.expected.find(join_line) != std::string::npos;
    wb.attach_scripted(join_line, kJoinAnswer);
    std::vector<char> response(WF_RESPONSE_SIZE, 'x');
    portTickType ticks = 0;
    wb.run_task([&] {
        UARTInit(WF_UART, WF_DEFAULT_BR);
        const portTickType start = xTaskGetTickCount();
        wiFlyJoinWLAN(response.data(), c.ssid.c_str(), c.authmode, c.pass.c_str());
        ticks = xTaskGetTickCount() - start;
    });
    EXPECT_EQ(wb.tx_text(), c.expected);
    EXPECT_GE(ticks, c.min_ticks);

    std::vector<char> expected_response(WF_RESPONSE_SIZE, '\0');
    if (joins) std::copy(kJoinAnswer.begin(), kJoinAnswer.end(), expected_response.begin());
    EXPECT_EQ(std::string(response.data()), joins ? kJoinAnswer : "");
    EXPECT_TRUE(response == expected_response);
}

constexpr portTickType kKeyAndJoin = 50 + 5 + 10'000 + 5;
constexpr portTickType kJoinOnly = 10'000 + 5;
constexpr portTickType kKeyOnly = 50 + 5;

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinWlan,
    ::testing::Values(
        JoinCase{"open", "bya", 0, kPass, "join bya\r\n", kJoinOnly},
        JoinCase{"wep", "bya", 1, kPass, "set wlan key " + kPass + "\r\njoin bya\r\n", kKeyAndJoin},
        JoinCase{"wpa", "bya", 2, kPass, "set wlan phrase " + kPass + "\r\njoin bya\r\n", kKeyAndJoin},
        JoinCase{"mode_3", "bya", 3, kPass, "join bya\r\n", kJoinOnly},
        JoinCase{"mode_minus_1", "bya", -1, kPass, "join bya\r\n", kJoinOnly},
        JoinCase{"empty_ssid", "", 0, kPass, "join \r\n", kJoinOnly},
        JoinCase{"longest_key", "bya", 1, kLongestKey, "set wlan key " + kLongestKey + "\r\njoin bya\r\n", kKeyAndJoin},
        // Never a cut key or name: a line that does not fit is not sent.
        JoinCase{"key_too_long", "bya", 1, kKeyTooLong, "join bya\r\n", kJoinOnly},
        JoinCase{"phrase_too_long", "bya", 2, kPhraseTooLong, "join bya\r\n", kJoinOnly},
        JoinCase{"longest_name", kLongestName, 0, kPass, "join " + kLongestName + "\r\n", kJoinOnly},
        JoinCase{"name_too_long", kNameTooLong, 1, kPass, "set wlan key " + kPass + "\r\n", kKeyOnly}),
    wifitest::CaseName());

}  // namespace
