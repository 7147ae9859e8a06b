// The strict module profile where it differs from the lenient one, and the
// controls a scenario drives: faults that come and go, power lost and back.
#include <gtest/gtest.h>

#include <string>

#include "wifly_fixture.h"

namespace {

using namespace wifly_test;
using sim::WiflyFault;
using sim::WiflyProfile;

constexpr const char* kWep128 = "0123456789abcdef0123456789";
constexpr const char* kPrompt = sim::WiflyModule::kPrompt;

class Lenient : public WiflyBench {};

class Strict : public WiflyBench {
protected:
    Strict() { config.profile = WiflyProfile::strict; }
};

TEST_F(Strict, CloseWhileConnectedIsDataForTheServer) {
    config.network.secret = kWep128;
    enter_command_mode();
    command(std::string("set wlan key ") + kWep128);
    command(std::string("join ") + kSsid, 3000);
    command(std::string("open ") + kRelay + " " + std::to_string(kRelayPort), 1000);
    ASSERT_TRUE(module().connected());
    command("close", 100);
    EXPECT_TRUE(module().connected());
    EXPECT_EQ(relay.received.back(), "close\r\n");
    EXPECT_EQ(history.to_server, "close\r\n");
    EXPECT_TRUE(history.closes.empty());
    // Only the server or a reset ends it.
    relay.clients[0]->on_closed();
    run_for_ms(50);
    EXPECT_FALSE(module().connected());
    EXPECT_EQ(history.closes, (std::vector<sim::WiflyCloseCause>{sim::WiflyCloseCause::remote}));
}

struct KeyCase {
    const char* name;
    std::string key;
    bool accepted;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class StrictKey : public Strict, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(StrictKey, OnlyTenOrTwentySixHexDigitsAreTaken) {
    config.network.secret = GetParam().key;
    enter_command_mode();
    const std::string answer = command("set wlan key " + GetParam().key);
    EXPECT_TRUE(answer.ends_with(std::string(GetParam().accepted ? "AOK\r\n" : "ERR: Bad Args\r\n") + kPrompt)) << testing::PrintToString(answer);
    command(std::string("join ") + kSsid, 3000);
    ASSERT_EQ(history.joins.size(), 1u);
    EXPECT_EQ(history.joins[0].success, GetParam().accepted);
    EXPECT_EQ(module().associated(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Keys, StrictKey,
                         ::testing::Values(KeyCase{"wep64", "0123456789", true},
                                           KeyCase{"wep128_upper", "0123456789ABCDEF0123456789", true},
                                           KeyCase{"development_27", kKey, false},
                                           KeyCase{"nine", "012345678", false},
                                           KeyCase{"not_hex", "0123456789abcdef012345678g", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Strict, EchoesEachCharacterAsItArrives) {
    enter_command_mode();
    const std::size_t first = line.bytes.size();
    type("ge");
    run_for_ms(1);
    EXPECT_EQ(line.text_since(first), "ge");
    type("t wlan\r\n");
    run_for_ms(50);
    EXPECT_TRUE(line.text_since(first).starts_with("get wlan\r\nSSID=")) << testing::PrintToString(line.text_since(first));
}

TEST_F(Strict, TellsOfItsOwnJoinAfterTheBanner) {
    module().set_reset_line(true);
    run_for_ms(500);
    const std::string banner = line.text_since();
    EXPECT_TRUE(banner.ends_with("*READY*\r\n")) << banner;
    run_for_ms(1500);
    EXPECT_EQ(line.text_since(banner.size()), "Auto-Assoc  chan=0 mode=NONE FAILED\r\n");
    run_for_ms(10'000);
    EXPECT_EQ(line.text_since(banner.size()), "Auto-Assoc  chan=0 mode=NONE FAILED\r\n"
                                              "Auto-Assoc  chan=0 mode=NONE FAILED\r\n");
}

TEST_F(Lenient, TheLenientProfileKeepsItsWays) {
    enter_command_mode();
    EXPECT_EQ(command(std::string("set wlan key ") + kKey), std::string("set wlan key ") + kKey + "\r\nAOK\r\n" + kPrompt);
    EXPECT_EQ(line.text_since().find("Auto-Assoc"), std::string::npos);
}

TEST_F(Lenient, ABabblingFaultSwitchedOnStartsAtOnceAndStopsWhenOff) {
    power_up();
    const std::size_t first = line.bytes.size();
    module().set_fault(WiflyFault::babbling);
    run_for_ms(100);
    EXPECT_GT(line.bytes.size() - first, 400u);
    module().set_fault(WiflyFault::none);
    run_for_ms(10);
    const std::size_t after = line.bytes.size();
    run_for_ms(100);
    EXPECT_EQ(line.bytes.size(), after);
    EXPECT_TRUE(line.text_since().ends_with("\r\n"));
}

TEST_F(Lenient, PowerLossHoldsItDownUntilPowerAndTheLineAreBack) {
    join_and_open();
    module().set_power(false);
    EXPECT_TRUE(module().in_reset());
    EXPECT_FALSE(module().connected());
    const std::size_t first = line.bytes.size();
    run_for_ms(1000);
    EXPECT_EQ(line.bytes.size(), first);
    module().set_power(true);
    run_for_ms(500);
    EXPECT_TRUE(line.text_since(first).ends_with("*READY*\r\n"));
    module().set_reset_line(false);
    module().set_power(false);
    module().set_power(true);
    run_for_ms(500);
    EXPECT_TRUE(module().in_reset()) << "the reset line still holds it";
}

}  // namespace
