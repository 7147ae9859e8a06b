// When samples are taken and readings queued: the steady period, zero
// samples, and the catch-up after a long span without a send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sampling_board.h"

namespace sampling_test {
namespace {

// The first sample sits somewhere in tick 0; later ones start on a tick.
constexpr double kFirstSampleSlackNs = 1.5 * kTickNs;

const std::string kWarm = leido("30.59");
const std::string kZero = leido("-50.00");

TEST_F(SamplingBoard, SamplesEveryPeriodAndQueuesEachAfterItsLineAndPause) {
    sensor.set_constant(30.6);
    sensor.connect(board.peripherals().adc());
    start(Receiver::always);
    run_until_ns(start_ns() + ticks_ns(3 * kPeriodTicks) + 1e9);

    const auto samples = lines_starting("Leido");
    ASSERT_EQ(samples.size(), 4u);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].text, kWarm);
        EXPECT_NEAR(gap_ns(samples[0].t_ns, samples[i].t_ns), ticks_ns(i * kPeriodTicks), kFirstSampleSlackNs) << i;
    }
    EXPECT_NEAR(gap_ns(samples[1].t_ns, samples[3].t_ns), 2 * 59.4e9, 1e3);

    // The first reading: the start-up line's last character may still hold
    // the console when the task starts.
    ASSERT_EQ(received().size(), samples.size());
    EXPECT_TRUE(is_pass(gap_ns(start_ns(), received()[0].ns), kWarm, kConsoleCharNs));
    EXPECT_NEAR(received()[0].tick, pass_ns(kWarm) / kTickNs, 1.5);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_TRUE(is_pass(gap_ns(sampled_ns(samples[i]), received()[i].ns), kWarm)) << i;
        EXPECT_FLOAT_EQ(received()[i].value, 30.586079f) << i;
    }
}

struct ZeroCase {
    const char* name;
    bool overrun;
    double zero_ns;
    std::size_t zero_samples;
};

class ZeroSamples : public SamplingBoard, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(ZeroSamples, AreLoggedNotQueuedAndLeaveTheWakeTime) {
    const ZeroCase& c = GetParam();
    sensor.set_constant(30.6);
    sensor.force_zero(0, static_cast<std::uint64_t>(c.zero_ns));
    sensor.connect(board.peripherals().adc());
    if (c.overrun) sensor.inject_overrun();
    start(Receiver::always);
    run_until_ns(start_ns() + ticks_ns(kPeriodTicks) + 1e9);

    const auto samples = lines_starting("Leido");
    ASSERT_EQ(samples.size(), c.zero_samples + 2);
    for (std::size_t i = 0; i < c.zero_samples; ++i) {
        EXPECT_EQ(samples[i].text, kZero) << i;
        EXPECT_TRUE(is_pass(gap_ns(samples[i].t_ns, samples[i + 1].t_ns), kZero)) << i;
    }
    EXPECT_EQ(samples[c.zero_samples].text, kWarm);

    // Only the good sample went out, and the next one keeps the grid of the
    // task's start.
    ASSERT_EQ(received().size(), 2u);
    EXPECT_TRUE(is_pass(gap_ns(sampled_ns(samples[c.zero_samples]), received()[0].ns), kWarm));
    EXPECT_NEAR(gap_ns(samples[0].t_ns, samples.back().t_ns), ticks_ns(kPeriodTicks), kFirstSampleSlackNs);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ZeroSamples,
                         ::testing::Values(ZeroCase{"overrun_once", true, 0, 1},
                                           ZeroCase{"zero_volts_for_a_second", false, 1e9, 7}),
                         [](const ::testing::TestParamInfo<ZeroCase>& p) { return std::string(p.param.name); });

struct CatchUpCase {
    const char* name;
    double zero_ns;
};

class CatchUp : public SamplingBoard, public ::testing::WithParamInterface<CatchUpCase> {};

TEST_P(CatchUp, LateSendsReturnAtOnceUntilTheWakeTimeIsAhead) {
    const CatchUpCase& c = GetParam();
    sensor.set_constant(30.6);
    sensor.force_zero(0, static_cast<std::uint64_t>(c.zero_ns));
    sensor.connect(board.peripherals().adc());
    start(Receiver::always);
    // Every period that ended during the zero span is owed one reading, and
    // the send that moves the wake time past the tick count is one more.
    const std::size_t owed = static_cast<std::size_t>(c.zero_ns / ticks_ns(kPeriodTicks)) + 1;
    run_until_ns(start_ns() + ticks_ns((owed + 1) * kPeriodTicks) + 1e9);

    const auto samples = lines_starting("Leido");
    std::size_t first = 0;
    while (first < samples.size() && samples[first].text == kZero) ++first;
    ASSERT_EQ(samples.size(), first + owed + 2);
    ASSERT_EQ(received().size(), owed + 2);
    for (std::size_t i = 1; i < owed; ++i) {
        EXPECT_TRUE(is_pass(gap_ns(samples[first + i - 1].t_ns, samples[first + i].t_ns), kWarm)) << i;
        EXPECT_TRUE(is_pass(gap_ns(received()[i - 1].ns, received()[i].ns), kWarm)) << i;
    }
    // Then the period resumes on the grid of the task's start.
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& sample = samples[first + owed + k];
        EXPECT_NEAR(gap_ns(samples[0].t_ns, sample.t_ns), ticks_ns((owed + k) * kPeriodTicks), kFirstSampleSlackNs)
            << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, CatchUp,
                         ::testing::Values(CatchUpCase{"zero_for_70_s", 70e9}, CatchUpCase{"zero_for_200_s", 200e9}),
                         [](const ::testing::TestParamInfo<CatchUpCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace sampling_test
