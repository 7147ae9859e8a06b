#include "sim/world/wifly_module.h"

#include <gtest/gtest.h>

#include "wifly_fixture.h"

namespace {

using namespace wifly_test;
using sim::WiflyCloseCause;
using sim::WiflyFault;

constexpr const char* kPrompt = sim::WiflyModule::kPrompt;

std::string ok(const std::string& line) { return line + "\r\nAOK\r\n" + kPrompt; }

class Wifly : public WiflyBench {};

TEST_F(Wifly, HeldInResetUntilTheLineGoesHighThenPrintsTheBanner) {
    module();
    run_for_ms(2000);
    type("$$$");
    run_for_ms(500);
    EXPECT_TRUE(line.bytes.empty());
    EXPECT_TRUE(module().in_reset());

    const std::uint64_t released = engine.now_ns();
    module().set_reset_line(true);
    run_for_ms(500);
    ASSERT_FALSE(line.bytes.empty());
    EXPECT_GE(line.bytes.front().ns, released + config.boot_ns);
    EXPECT_TRUE(line.text_since().ends_with("*READY*\r\n"));
    EXPECT_EQ(line.bytes.front().baud, 57600.0);
    EXPECT_TRUE(module().ready());

    // Low again: output stops at once and everything starts over on release.
    module().set_reset_line(true);
    module().set_reset_line(false);
    module().set_reset_line(true);
    run_for_ms(config.boot_ns / kMs / 2);
    module().set_reset_line(false);
    const std::size_t sent = line.bytes.size();
    run_for_ms(1000);
    EXPECT_EQ(line.bytes.size(), sent);
    EXPECT_EQ(module().record().resets, 2u);
}

TEST_F(Wifly, BytesArePacedOneCharacterTimeApart) {
    power_up();
    const sim::Cycles frame = sim::SerialLine::frame_cycles(engine, 57600.0);
    for (std::size_t i = 1; i < line.bytes.size(); ++i)
        EXPECT_EQ(line.bytes[i].ns - line.bytes[i - 1].ns, engine.to_ns(frame)) << i;
}

struct EnterCase {
    const char* typed;
    std::uint64_t quiet_ms;
    bool enters;
};

class CommandModeEntry : public WiflyBench, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(CommandModeEntry, NeedsThreeDollarsAndTheGuardTime) {
    power_up();
    const std::size_t first = line.bytes.size();
    type(GetParam().typed);
    const std::uint64_t last = engine.now_ns();
    run_for_ms(GetParam().quiet_ms);
    type("x");
    run_for_ms(100);
    EXPECT_EQ(module().in_command_mode(), GetParam().enters);
    if (GetParam().enters) {
        EXPECT_EQ(line.text_since(first).substr(0, 5), "CMD\r\n");
        EXPECT_GE(line.bytes[first].ns, last + config.guard_ns);
    } else {
        EXPECT_EQ(line.text_since(first), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Guard, CommandModeEntry,
                         ::testing::Values(EnterCase{"$$$", 300, true}, EnterCase{"$$$", 200, false},
                                           EnterCase{"$$", 300, false}, EnterCase{"$$$$", 300, false},
                                           EnterCase{"ab$$$", 260, true}));

struct ReplyCase {
    const char* command;
    std::string reply;
    bool command_mode_after;
};

class CommandReplies : public WiflyBench, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CommandReplies, EchoAndAnswer) {
    enter_command_mode();
    EXPECT_EQ(command(GetParam().command), GetParam().reply);
    EXPECT_EQ(module().in_command_mode(), GetParam().command_mode_after);
}

const std::string kErr = std::string("ERR: ?-Cmd\r\n") + kPrompt;
const std::string kBad = std::string("ERR: Bad Args\r\n") + kPrompt;

INSTANTIATE_TEST_SUITE_P(
    Language, CommandReplies,
    ::testing::Values(ReplyCase{"set ip proto 18", ok("set ip proto 18"), true},
                      ReplyCase{"set dns name relay.local", ok("set dns name relay.local"), true},
                      ReplyCase{"set option format 0", ok("set option format 0"), true},
                      ReplyCase{"set uart baud 9600", ok("set uart baud 9600"), true},
                      ReplyCase{"set uart baud 1234", "set uart baud 1234\r\n" + kBad, true},
                      ReplyCase{"set ip proto", "set ip proto\r\n" + kBad, true},
                      ReplyCase{"set wlan colour 3", "set wlan colour 3\r\n" + kErr, true},
                      ReplyCase{"GET /x HTTP/1.1", "GET /x HTTP/1.1\r\n" + kErr, true},
                      ReplyCase{"", std::string("\r\n") + kPrompt, true},
                      ReplyCase{"get ip a", "get ip a\r\n0.0.0.0\r\n" + std::string(kPrompt), true},
                      ReplyCase{"show rssi", "show rssi\r\nRSSI=(0) dBm\r\n" + std::string(kPrompt), true},
                      ReplyCase{"close", "close\r\nERR:no conn\r\n" + std::string(kPrompt), true},
                      ReplyCase{"save", "save\r\nStoring in config\r\n" + std::string(kPrompt), true},
                      ReplyCase{"get wlan", "get wlan\r\nSSID=\r\nChan=0\r\nAuth=OPEN\r\n" + std::string(kPrompt), true},
                      ReplyCase{"show time", "show time\r\nTime=NOT SET\r\nUptime=0\r\n" + std::string(kPrompt), true},
                      ReplyCase{"ping relay.local", "ping relay.local\r\n" + std::string(kPrompt) + "Ping FAILED\r\n",
                                true},
                      ReplyCase{"exit", "exit\r\nEXIT\r\n", false}));

TEST_F(Wifly, RecordsSettingsAndCommands) {
    enter_command_mode();
    command("set wlan key abc");
    command("set wlan key 00ff");
    command("set com remote 0");
    command("set bogus x 1");
    const auto& r = module().record();
    EXPECT_EQ(r.settings, (std::map<std::string, std::string>{{"wlan key", "00ff"}, {"com remote", "0"}}));
    EXPECT_EQ(history.commands,
              (std::vector<std::string>{"set wlan key abc", "set wlan key 00ff", "set com remote 0", "set bogus x 1"}));
}

struct JoinCase {
    std::string key_line;
    std::string ssid;
    bool success;
    std::string last_line;
};

class Join : public WiflyBench, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(Join, AssociatesOnlyWithTheRightNameAndKey) {
    enter_command_mode();
    if (!GetParam().key_line.empty()) command(GetParam().key_line);
    const std::string reply = command("join " + GetParam().ssid, 3000);
    EXPECT_TRUE(reply.ends_with(GetParam().last_line)) << reply;
    EXPECT_EQ(module().associated(), GetParam().success);
    ASSERT_EQ(history.joins.size(), 1u);
    EXPECT_EQ(history.joins[0].ssid, GetParam().ssid);
    EXPECT_EQ(history.joins[0].success, GetParam().success);
    EXPECT_TRUE(module().in_command_mode());
}

INSTANTIATE_TEST_SUITE_P(
    Network, Join,
    ::testing::Values(JoinCase{std::string("set wlan key ") + kKey, kSsid, true, "Listen on 2000\r\n"},
                      JoinCase{"set wlan key 0123456789ABCDEF0123456789A", kSsid, true, "Listen on 2000\r\n"},
                      JoinCase{"set wlan key 0123456789abcdef0123456789b", kSsid, false, "AUTH-ERR\r\n"},
                      JoinCase{"", kSsid, false, "AUTH-ERR\r\n"},
                      JoinCase{std::string("set wlan key ") + kKey, "Bo2", false, "mode=NONE FAILED\r\n"}));

TEST_F(Wifly, JoinRecordsTheKeyUsedAndAssociatesAfterTheScan) {
    enter_command_mode();
    command(std::string("set wlan key ") + kKey);
    type(std::string("join ") + kSsid + "\r\n");
    run_for_ms(config.scan_ns / kMs);
    EXPECT_FALSE(module().associated());
    run_for_ms(1000);
    EXPECT_TRUE(module().associated());
    EXPECT_EQ(history.joins[0].key, kKey);
    EXPECT_EQ(command("get ip a"), "get ip a\r\n192.168.1.8\r\n" + std::string(kPrompt));
    EXPECT_EQ(command("show rssi"), "show rssi\r\nRSSI=(-52) dBm\r\n" + std::string(kPrompt));
    EXPECT_EQ(command("get wlan"), "get wlan\r\nSSID=Bo1\r\nChan=6\r\nAuth=WEP\r\n" + std::string(kPrompt));
    EXPECT_EQ(command("ping relay.local 2"), "ping relay.local 2\r\n" + std::string(kPrompt) +
                                                 "Reply from 10.0.0.2: time=4 ms\r\nReply from 10.0.0.2: time=4 ms\r\n");
}

TEST_F(Wifly, PassesLinesToTheServerAndServerBytesBackUntilClose) {
    join_and_open();
    EXPECT_TRUE(line.text_since().ends_with("*OPEN*"));
    EXPECT_TRUE(module().connected());
    EXPECT_FALSE(module().in_command_mode());
    ASSERT_EQ(history.opens.size(), 1u);
    EXPECT_EQ(history.opens[0].host, kRelay);
    EXPECT_EQ(history.opens[0].port, kRelayPort);
    EXPECT_EQ(history.opens[0].result, sim::ConnectResult::ok);

    const std::string request = "GET /a?x=1 HTTP/1.1\r\nHost: relay.local\r\n\r\n";
    EXPECT_EQ(command(request, 100), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(relay.received,
              (std::vector<std::string>{"GET /a?x=1 HTTP/1.1\r\n", "Host: relay.local\r\n", "\r\n", "\r\n"}));
    EXPECT_EQ(history.to_server, request + "\r\n");

    EXPECT_EQ(command("close", 100), "*CLOS*");
    EXPECT_EQ(relay.closed, 1);
    EXPECT_FALSE(module().connected());
    EXPECT_TRUE(module().in_command_mode());
    EXPECT_EQ(relay.received.size(), 4u);
    EXPECT_EQ(history.closes, (std::vector<WiflyCloseCause>{WiflyCloseCause::command}));
}

TEST_F(Wifly, OpenWithoutArgumentsUsesTheStoredDnsNameAndPort) {
    enter_command_mode();
    command(std::string("set wlan key ") + kKey);
    command(std::string("join ") + kSsid, 3000);
    command("set ip host 0");
    command(std::string("set dns name ") + kRelay);
    command("set ip remote " + std::to_string(kRelayPort));
    EXPECT_EQ(command("open", 100), "open\r\n*OPEN*");
    ASSERT_EQ(history.opens.size(), 1u);
    EXPECT_EQ(history.opens[0].host, kRelay);
    EXPECT_EQ(history.opens[0].port, kRelayPort);
}

TEST_F(Wifly, ServerCloseIsReportedOnTheLine) {
    join_and_open();
    ASSERT_EQ(relay.clients.size(), 1u);
    relay.clients[0]->on_closed();
    const std::size_t first = line.bytes.size();
    run_for_ms(50);
    EXPECT_EQ(line.text_since(first), "*CLOS*");
    EXPECT_EQ(history.closes, (std::vector<WiflyCloseCause>{WiflyCloseCause::remote}));
}

TEST_F(Wifly, ResetDropsTheConnectionWithoutAWord) {
    join_and_open();
    const std::size_t first = line.bytes.size();
    module().set_reset_line(false);
    run_for_ms(50);
    EXPECT_EQ(line.text_since(first), "");
    EXPECT_FALSE(module().connected());
    EXPECT_FALSE(module().in_command_mode());
    EXPECT_FALSE(module().associated());
    EXPECT_EQ(relay.closed, 1);
    EXPECT_EQ(history.closes, (std::vector<WiflyCloseCause>{WiflyCloseCause::reset}));
}

struct OpenFailCase {
    bool join;
    std::string host;
    std::uint16_t port;
    sim::ConnectResult result;
};

class OpenFails : public WiflyBench, public ::testing::WithParamInterface<OpenFailCase> {};

TEST_P(OpenFails, ConnectFailedAndStaysInCommandMode) {
    enter_command_mode();
    if (GetParam().join) {
        command(std::string("set wlan key ") + kKey);
        command(std::string("join ") + kSsid, 3000);
    }
    const std::string open = "open " + GetParam().host + " " + std::to_string(GetParam().port);
    EXPECT_EQ(command(open, 100), open + "\r\nConnect FAILED\r\n" + kPrompt);
    EXPECT_TRUE(module().in_command_mode());
    EXPECT_FALSE(module().connected());
    ASSERT_EQ(history.opens.size(), 1u);
    EXPECT_EQ(history.opens[0].result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Network, OpenFails,
                         ::testing::Values(OpenFailCase{false, kRelay, kRelayPort, sim::ConnectResult::unreachable},
                                           OpenFailCase{true, "nowhere.local", kRelayPort,
                                                        sim::ConnectResult::unknown_host},
                                           OpenFailCase{true, kRelay, 80, sim::ConnectResult::refused}));

TEST_F(Wifly, RebootAppliesASavedLineRate) {
    enter_command_mode();
    command("set uart baud 9600");
    command("save");
    command("reboot", 500);
    EXPECT_FALSE(module().in_command_mode());
    EXPECT_EQ(module().baud(), 9600.0);
    EXPECT_EQ(line.bytes.back().baud, 9600.0);
    EXPECT_TRUE(line.text_since().ends_with("*READY*\r\n"));
    EXPECT_EQ(module().record().settings.at("uart baud"), "9600");
}

TEST_F(Wifly, CharactersAtAWrongRateAreGarbled) {
    power_up();
    type("$$$", 9600.0);
    run_for_ms(400);
    EXPECT_FALSE(module().in_command_mode());
    EXPECT_EQ(module().record().garbled_bytes, 3u);
}

}  // namespace
