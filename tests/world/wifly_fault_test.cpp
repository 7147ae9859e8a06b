// Each injected fault, seen through one set-up and upload exchange.
#include <gtest/gtest.h>

#include <functional>

#include "wifly_fixture.h"

namespace {

using namespace wifly_test;
using sim::WiflyFault;

// What the module kept and what its events told.
struct Told {
    std::map<std::string, std::string> settings;
    std::vector<std::string> commands;
    std::vector<sim::trace::WiflyJoin> joins;
    std::vector<sim::trace::WiflyOpen> opens;
    std::vector<sim::WiflyCloseCause> closes;
};

struct Outcome {
    std::uint64_t released_ns;
    std::vector<LineByte> bytes;
    std::string text;
    Told record;
    int accepted;
    std::vector<std::string> received;
};

class Exchange : public WiflyBench {
public:
    explicit Exchange(WiflyFault fault, std::uint32_t seed = 1) : WiflyBench(fault) { config.seed = seed; }
    void TestBody() override {}

    Outcome run() {
        module();
        const std::uint64_t released = engine.now_ns();
        join_and_open();
        command("GET /quel/rest/stats?data=1 HTTP/1.1\r\nHost: relay.local\r\n", 2000);
        command("close", 2000);
        const Told told{module().record().settings, history.commands, history.joins, history.opens, history.closes};
        return {released, line.bytes, line.text_since(), told, relay.accepted, relay.received};
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct FaultCase {
    WiflyFault fault;
    std::function<void(const Outcome&)> check;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << sim::to_string(c.fault); }

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, VisibleEffect) {
    Exchange bench(GetParam().fault);
    GetParam().check(bench.run());
}

INSTANTIATE_TEST_SUITE_P(
    Module, Faults,
    ::testing::Values(
        FaultCase{WiflyFault::none,
                  [](const Outcome& o) {
                      EXPECT_TRUE(contains(o.text, "*OPEN*HTTP/1.1 200 OK\r\n*CLOS*")) << o.text;
                      EXPECT_EQ(o.record.closes, std::vector{sim::WiflyCloseCause::command});
                  }},
        FaultCase{WiflyFault::absent,
                  [](const Outcome& o) {
                      EXPECT_TRUE(o.bytes.empty());
                      EXPECT_TRUE(o.record.commands.empty());
                      EXPECT_EQ(o.accepted, 0);
                  }},
        FaultCase{WiflyFault::silent,
                  [](const Outcome& o) {
                      EXPECT_TRUE(o.bytes.empty());
                      EXPECT_EQ(o.record.settings.at("wlan key"), kKey);
                      EXPECT_TRUE(o.record.joins.at(0).success);
                      EXPECT_EQ(o.accepted, 1);
                      EXPECT_EQ(o.received.at(0), "GET /quel/rest/stats?data=1 HTTP/1.1\r\n");
                  }},
        FaultCase{WiflyFault::slow,
                  [](const Outcome& o) {
                      ASSERT_FALSE(o.bytes.empty());
                      EXPECT_GE(o.bytes.front().ns, o.released_ns + 3200 * kMs);
                      EXPECT_FALSE(contains(o.text, "*OPEN*"));
                  }},
        FaultCase{WiflyFault::babbling,
                  [](const Outcome& o) {
                      ASSERT_GT(o.bytes.size(), 1u);
                      for (std::size_t i = 1; i < o.bytes.size(); ++i)
                          ASSERT_LT(o.bytes[i].ns - o.bytes[i - 1].ns, 5 * kMs) << i;
                      EXPECT_GT(o.bytes.back().ns, o.bytes.front().ns + 5000 * kMs);
                  }},
        FaultCase{WiflyFault::refused,
                  [](const Outcome& o) {
                      EXPECT_TRUE(contains(o.text, "Connect FAILED\r\n"));
                      EXPECT_EQ(o.record.opens.at(0).result, sim::ConnectResult::refused);
                      EXPECT_EQ(o.accepted, 0);
                  }},
        FaultCase{WiflyFault::dropped, [](const Outcome& o) {
                      EXPECT_TRUE(contains(o.text, "*OPEN**CLOS*")) << o.text;
                      EXPECT_EQ(o.record.closes, std::vector{sim::WiflyCloseCause::dropped});
                      EXPECT_TRUE(o.received.empty());
                      // After the drop the request reaches the command line.
                      EXPECT_TRUE(contains(o.text, "ERR: ?-Cmd"));
                  }}));

TEST(GarbageFault, SameTimingAsHealthyRepliesDeterministicBytes) {
    const Outcome healthy = Exchange(WiflyFault::none).run();
    const Outcome first = Exchange(WiflyFault::garbage, 7).run();
    const Outcome again = Exchange(WiflyFault::garbage, 7).run();
    const Outcome other = Exchange(WiflyFault::garbage, 8).run();
    ASSERT_EQ(first.bytes.size(), healthy.bytes.size());
    EXPECT_EQ(first.bytes.front().ns, healthy.bytes.front().ns);
    EXPECT_NE(first.text, healthy.text);
    EXPECT_EQ(first.text, again.text);
    EXPECT_NE(first.text, other.text);
}

TEST(FaultNames, RoundTrip) {
    for (const char* name : {"none", "absent", "silent", "garbage", "slow", "babbling", "refused", "dropped"}) {
        const auto fault = sim::wifly_fault_from_name(name);
        ASSERT_TRUE(fault) << name;
        EXPECT_STREQ(sim::to_string(*fault), name);
    }
    EXPECT_FALSE(sim::wifly_fault_from_name("flaky"));
}

}  // namespace
