// What the buoy does when readings stop, the queue is missing or full.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "buoy_run.h"
#include "buoy_texts.h"
#include "heap_failure.h"

namespace buoytest {
namespace {

constexpr double kPeriodTicks = 60'000;

double gap_ns(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to) - static_cast<double>(from); }

struct StuckCase {
    const char* name;
    double celsius;
    bool force_zero;
};

class StuckAtZero : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckAtZero, TimeOutLineEveryPeriodAndNoCycle) {
    sim::BuoyConfig config;
    config.temperature_c = GetParam().celsius;
    BuoyRun run(config);
    if (GetParam().force_zero) run.buoy().sensor().force_zero(0, UINT64_MAX);
    ASSERT_TRUE(run.run_until_ns(200 * kSecond));

    const auto starting = run.console_lines(kStarting);
    const auto timeouts = run.console_lines(kNothingQueued);
    ASSERT_EQ(starting.size(), 1u);
    ASSERT_EQ(timeouts.size(), 3u);
    // Each wait starts after the previous line; the console may be busy
    // with a sampling line for one 100-tick retry.
    std::uint64_t wait_from = starting[0].last_ns;
    for (const TxLine& t : timeouts) {
        EXPECT_EQ(t.text, kNothingQueued);
        const double waited = gap_ns(wait_from, t.first_ns);
        EXPECT_GE(waited, ticks_ns(kPeriodTicks - 1));
        EXPECT_LE(waited, ticks_ns(kPeriodTicks + 101) + 2 * kConsoleCharNs);
        wait_from = t.last_ns;
    }
    EXPECT_TRUE(run.console_lines("Recibido").empty());
    EXPECT_TRUE(run.tx_text(kModulePort).empty());
    const auto samples = run.console_lines("Leido");
    ASSERT_GT(samples.size(), 1000u);  // one about every 0.16 s
    for (const TxLine& s : samples) EXPECT_EQ(s.text, leido("-50.00"));
}

INSTANTIATE_TEST_SUITE_P(Sensor, StuckAtZero,
                         ::testing::Values(StuckCase{"ShortedInput", 20.0, true}, StuckCase{"MinusFifty", -50.0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct HeapCase {
    const char* name;
    std::size_t succeeding;  // allocations before the queue's that work
};

class NoQueue : public ::testing::TestWithParam<HeapCase> {};

TEST_P(NoQueue, ThreeLinesThenSilence) {
    BuoyRun run;
    const std::size_t succeeding = GetParam().succeeding;
    run.power_on([succeeding] { buoy_test::fail_allocations_after(succeeding, 1); });
    ASSERT_TRUE(run.run_until_ns(130 * kSecond));
    EXPECT_EQ(run.console_bytes(), crlf(kOnline) + crlf(kStarting) + crlf(kNoQueue));
    EXPECT_TRUE(run.tx_text(kModulePort).empty());
}

// The console mutex takes the first allocation; the queue record or its
// storage is refused.
INSTANTIATE_TEST_SUITE_P(Heap, NoQueue,
                         ::testing::Values(HeapCase{"QueueRecord", 1}, HeapCase{"QueueStorage", 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// A babbling module keeps the first reply capture going for ever: the cycle
// never ends, five readings fill the queue and the sixth after them is
// dropped.
TEST(BabblingModule, HoldsTheCycleAndReadingsPastFiveAreDropped) {
    sim::BuoyConfig config;
    config.temperature_c = 30.6;
    config.module_fault = sim::WiflyFault::babbling;
    BuoyRun run(config);
    // The seventh sample is taken at 6 x 59.4 s = 356.4 s.
    ASSERT_TRUE(run.run_until_ns(357 * kSecond));

    EXPECT_EQ(run.console_lines("Recibido").size(), 1u);
    EXPECT_TRUE(run.console_lines("Enviado").empty());
    const auto samples = run.console_lines("Leido");
    const auto dropped = run.console_lines("Error");
    ASSERT_GE(samples.size(), 7u);
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(dropped[0].text, kQueueFull);
    // The sample is written, 100 ticks pass, the send waits 10 ticks in vain.
    EXPECT_GT(dropped[0].first_ns, samples[6].last_ns + ticks_ns(108));
    EXPECT_LT(dropped[0].first_ns, samples[6].last_ns + ticks_ns(111) + kMs);
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_NEAR(gap_ns(samples[i - 1].first_ns, samples[i].first_ns), ticks_ns(kPeriodTicks), ticks_ns(1.5));
}

}  // namespace
}  // namespace buoytest
