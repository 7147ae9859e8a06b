// The module network set-up as the wire sees it, with nothing answering on
// UART0 and with the module model.
#include <gtest/gtest.h>

#include <string>

#include "FreeRTOS.h"
#include "WiFly.h"
#include "config.h"
#include "task.h"
#include "wifi_board.h"

namespace {

using wifitest::WifiBoard;

constexpr std::uint64_t kTickNs = 990'000;  // SysTick period at 100 MHz

const std::string kSetupBytes = std::string("$$$") + "set wlan key " WF_WLAN_PASS "\r\n" + "join " WF_WLAN_SSID "\r\n" +
                                "set ip proto 18\r\n" + "set dns name relay.boya.local\r\n" + "set ip host 0\r\n" +
                                "set ip remote 80\r\n" + "set com remote 0\r\n" + "set option format 0\r\n";

// Fixed waits and time-outs of one set-up, and its ten quiet checks.
constexpr portTickType kSetupTicks = 22'650 + 10 * 5;
// Tick alignment of some 25 delays and the transmission of the lines.
constexpr portTickType kSetupSlackTicks = 80;

TEST(ServerConf, SilentModuleGetsExactlyTheSetUpLines) {
    WifiBoard wb;
    portTickType ticks = 0;
    wb.run_task([&] {
        const portTickType start = xTaskGetTickCount();
        serverConf();
        ticks = xTaskGetTickCount() - start;
    });
    EXPECT_TRUE(wb.tx_text() == kSetupBytes) << wifitest::redacted(wb.tx_text());
    EXPECT_GE(ticks, kSetupTicks);
    EXPECT_LE(ticks, kSetupTicks + kSetupSlackTicks);
    EXPECT_TRUE(wb.console_text().empty()) << wifitest::redacted(wb.console_text());
}

TEST(ServerConf, ResetPulseOfOneSecondComesBeforeTheFirstByte) {
    WifiBoard wb;
    wb.run_task([] { serverConf(); });
    const auto& line = wb.reset_line();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_FALSE(line[0].high);
    EXPECT_TRUE(line[1].high);
    EXPECT_NEAR(static_cast<double>(line[1].t_ns - line[0].t_ns), 1000.0 * kTickNs, kTickNs);
    ASSERT_FALSE(wb.tx().empty());
    EXPECT_GT(wb.tx().front().t_ns, line[1].t_ns);
    EXPECT_TRUE(wb.board().peripherals().gpio().level(WF_RST_PIN));
}

TEST(ServerConf, TwoCallsSendTheSetUpTwiceEachAfterItsReset) {
    WifiBoard wb;
    wb.run_task([] {
        serverConf();
        serverConf();
    });
    EXPECT_TRUE(wb.tx_text() == kSetupBytes + kSetupBytes) << wifitest::redacted(wb.tx_text());
    const auto& line = wb.reset_line();
    ASSERT_EQ(line.size(), 4u);
    const std::uint64_t second_low = line[2].t_ns;
    const auto first_of_second = wb.tx()[kSetupBytes.size()].t_ns;
    EXPECT_GT(second_low, wb.tx()[kSetupBytes.size() - 1].t_ns);
    EXPECT_GT(first_of_second, line[3].t_ns);
}

TEST(ServerConf, ModuleModelEndsJoinedWithTheSixSettings) {
    WifiBoard wb;
    sim::WiflyConfig config;
    config.network.ssid = WF_WLAN_SSID;
    config.network.auth = sim::WlanAuth::wep;
    config.network.secret = WF_WLAN_PASS;
    sim::WiflyModule& module = wb.attach_module(config);
    wb.run_task([] { serverConf(); });

    const sim::WiflyRecord& record = module.record();
    const auto& joins = wb.history().joins;
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].ssid, WF_WLAN_SSID);
    EXPECT_TRUE(joins[0].key == WF_WLAN_PASS) << "the join did not use the configured key";
    EXPECT_TRUE(joins[0].success);
    EXPECT_TRUE(module.associated());
    EXPECT_TRUE(module.in_command_mode());
    const std::map<std::string, std::string> expected = {
        {"ip proto", "18"},   {"dns name", "relay.boya.local"}, {"ip host", "0"},
        {"ip remote", "80"},  {"com remote", "0"},              {"option format", "0"},
    };
    for (const auto& [key, value] : expected) {
        const auto found = record.settings.find(key);
        ASSERT_NE(found, record.settings.end()) << key;
        EXPECT_EQ(found->second, value) << key;
    }
}

}  // namespace

namespace {

// No answer is ever examined: whatever the module does, the same lines go out.
class ServerConfFaults : public ::testing::TestWithParam<sim::WiflyFault> {};

TEST_P(ServerConfFaults, SendTheSameLines) {
    WifiBoard wb;
    sim::WiflyConfig config;
    config.network.ssid = WF_WLAN_SSID;
    config.network.secret = WF_WLAN_PASS;
    config.fault = GetParam();
    wb.attach_module(config);
    wb.run_task([] { serverConf(); });
    EXPECT_TRUE(wb.tx_text() == kSetupBytes) << wifitest::redacted(wb.tx_text());
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerConfFaults,
                         ::testing::Values(sim::WiflyFault::none, sim::WiflyFault::absent, sim::WiflyFault::silent,
                                           sim::WiflyFault::garbage, sim::WiflyFault::slow, sim::WiflyFault::refused,
                                           sim::WiflyFault::dropped),
                         [](const ::testing::TestParamInfo<sim::WiflyFault>& p) {
                             return std::string(sim::to_string(p.param));
                         });

}  // namespace
