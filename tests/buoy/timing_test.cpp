// The schedule of samples and upload cycles, in virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "buoy_run.h"
#include "buoy_texts.h"

namespace buoytest {
namespace {

constexpr double kPeriodTicks = 60'000;
// Fixed waits of a cycle up to the sensor-database request, and of a whole cycle.
constexpr double kWaitsBeforeEnviadoTicks = 28'650;
constexpr double kWaitsOfCycleTicks = 30'650;
// Each reply capture ends with at least one 5-tick quiet check.
constexpr double kQuietTicks = 5;
constexpr int kCapturesBeforeEnviado = 13;
constexpr int kCapturesPerCycle = 14;

double gap_ns(std::uint64_t from, std::uint64_t to) { return static_cast<double>(to) - static_cast<double>(from); }

sim::BuoyConfig warm(sim::WiflyFault fault = sim::WiflyFault::none) {
    sim::BuoyConfig config;
    config.temperature_c = 30.6;
    config.module_fault = fault;
    return config;
}

TEST(Schedule, SamplesFollowEachOther59_4SecondsApart) {
    BuoyRun run(warm());
    ASSERT_TRUE(run.run_until_ns(240 * kSecond));
    const auto samples = run.console_lines("Leido");
    ASSERT_EQ(samples.size(), 5u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Anchored to the wake time; the first line also waits for the last
        // character of the start-up line.
        const double tolerance = i == 1 ? 2 * kConsoleCharNs : 1e3;
        EXPECT_NEAR(gap_ns(samples[i - 1].first_ns, samples[i].first_ns), ticks_ns(kPeriodTicks), tolerance) << i;
    }
}

TEST(Schedule, FirstReadingQueuedOneDelayAndOneLineAfterTheKernelStarts) {
    BuoyRun run(warm());
    ASSERT_TRUE(run.run_until_ns(1 * kSecond));
    const auto starting = run.console_lines(kStarting);
    const auto received = run.console_lines("Recibido");
    ASSERT_EQ(starting.size(), 1u);
    ASSERT_EQ(received.size(), 1u);
    // The kernel starts as the start-up line ends; the upload task writes
    // its line as soon as the reading is queued.
    const double line_ns = static_cast<double>(crlf(leido("30.59")).size()) * kConsoleCharNs;
    const double after = gap_ns(starting[0].last_ns, received[0].first_ns);
    RecordProperty("queued_after_us", static_cast<int>(after / 1e3));
    EXPECT_GE(after, ticks_ns(99) + line_ns - kConsoleCharNs);
    EXPECT_LE(after, ticks_ns(100) + line_ns + 1.0 * kMs);
}

struct ModuleCase {
    const char* name;
    sim::WiflyFault fault;
};

class CycleTiming : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(CycleTiming, EnviadoFollowsRecibidoByTheFixedWaits) {
    BuoyRun run(warm(GetParam().fault));
    ASSERT_TRUE(run.run_until_ns(59 * kSecond));
    const auto received = run.console_lines("Recibido");
    const auto sent = run.console_lines("Enviado");
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    const double waits = ticks_ns(kWaitsBeforeEnviadoTicks + kCapturesBeforeEnviado * kQuietTicks);
    const double after = gap_ns(received[0].first_ns, sent[0].first_ns);
    RecordProperty("recibido_to_enviado_us", static_cast<int>(after / 1e3));
    EXPECT_GE(after, waits);
    EXPECT_LE(after, waits + 200.0 * kMs);
    EXPECT_NEAR(after, 28.5 * kSecond, 0.1 * kSecond);
}

INSTANTIATE_TEST_SUITE_P(Modules, CycleTiming,
                         ::testing::Values(ModuleCase{"Responsive", sim::WiflyFault::none},
                                           ModuleCase{"Silent", sim::WiflyFault::silent},
                                           ModuleCase{"Absent", sim::WiflyFault::absent}),
                         [](const auto& p) { return std::string(p.param.name); });

// Samples read 0 V for two periods, so the wake time falls behind: three
// readings follow each other 0.16 s apart and the last two wait in the
// queue while the first is uploaded.
class QueuedReadings : public ::testing::Test {
protected:
    void SetUp() override {
        run_.buoy().sensor().force_zero(0, 120 * kSecond);
        ASSERT_TRUE(run_.run_until_ns(215 * kSecond));
        received_ = run_.console_lines("Recibido");
        ASSERT_EQ(received_.size(), 4u);
    }
    BuoyRun run_{warm()};
    std::vector<TxLine> received_;
};

TEST_F(QueuedReadings, TwoWaitingReadingsTakeTwoCompleteCycles) {
    const auto sent = run_.console_lines("Enviado");
    ASSERT_GE(sent.size(), 3u);
    std::size_t waiting = 0;
    for (const TxLine& sample : run_.console_lines(leido("30.59")))
        if (sample.first_ns > received_[0].first_ns && sample.first_ns < sent[0].first_ns) ++waiting;
    EXPECT_EQ(waiting, 2u);
    for (std::size_t i = 1; i < 3; ++i) {
        // Each starts as the previous cycle ends and repeats the whole cycle.
        EXPECT_LT(sent[i - 1].first_ns, received_[i].first_ns);
        const std::string cycle = run_.tx_text(kModulePort, received_[i].first_ns, received_[i + 1].first_ns);
        EXPECT_TRUE(cycle == upload_cycle("30.5861")) << "cycle " << i << ": " << redacted(cycle);
    }
    // The fourth cycle is still in its set-up.
    EXPECT_EQ(run_.module_history().joins.size(), 3u);
    EXPECT_EQ(run_.module_history().opens.size(), 3u);
}

TEST_F(QueuedReadings, ACycleLastsAbout30_6Seconds) {
    const double waits = ticks_ns(kWaitsOfCycleTicks + kCapturesPerCycle * kQuietTicks);
    for (std::size_t i = 1; i < 3; ++i) {
        const double cycle = gap_ns(received_[i].first_ns, received_[i + 1].first_ns);
        RecordProperty("cycle_us_" + std::to_string(i), static_cast<int>(cycle / 1e3));
        EXPECT_GE(cycle, waits) << i;
        EXPECT_LE(cycle, waits + 300.0 * kMs) << i;
        EXPECT_NEAR(cycle, 30.6 * kSecond, 0.1 * kSecond) << i;
    }
}

}  // namespace
}  // namespace buoytest
