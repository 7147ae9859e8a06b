// A queue that nobody empties: five readings fit, the sixth send gives up
// after its block time, and the task samples again at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sampling_board.h"

namespace sampling_test {
namespace {

std::string two_decimals(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

TEST_F(SamplingBoard, SixthSendFailsAfterItsBlockTimeAndTheNextSampleFollows) {
    // A new temperature for every period, so each reading can be told apart.
    sensor.set_profile([](double seconds) { return 10.0 + std::floor(seconds / 59.0); });
    sensor.connect(board.peripherals().adc());
    const portTickType drain_tick = kQueueLength * kPeriodTicks + 1000;
    start(Receiver::drain_at, drain_tick);
    run_until_ns(start_ns() + ticks_ns((kQueueLength + 1) * kPeriodTicks) + 1e9);

    const auto& lines = console.lines();
    std::vector<std::size_t> samples;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.starts_with("Leido")) samples.push_back(i);
    ASSERT_GT(samples.size(), kQueueLength + 2);
    ASSERT_GT(lines.size(), samples[kQueueLength] + 3);

    // The first five went out a period apart, with no error between them.
    for (std::size_t k = 0; k + 1 < kQueueLength; ++k) EXPECT_EQ(samples[k + 1], samples[k] + 1) << k;
    const sim::ConsoleLine& sixth = lines[samples[kQueueLength]];
    EXPECT_NEAR(gap_ns(lines[samples[0]].t_ns, sixth.t_ns), ticks_ns(kQueueLength * kPeriodTicks), 1.5 * kTickNs);

    // Sample, pause, the block time, the error line; then sample at once.
    const sim::ConsoleLine& error = lines[samples[kQueueLength] + 1];
    EXPECT_EQ(error.text, kQueueFull);
    EXPECT_TRUE(is_pass(gap_ns(sixth.t_ns, error.t_ns), sixth.text, ticks_ns(kQueueWaitTicks)));
    const sim::ConsoleLine& seventh = lines[samples[kQueueLength] + 2];
    EXPECT_TRUE(seventh.text.starts_with("Leido")) << seventh.text;
    EXPECT_NEAR(gap_ns(error.t_ns, seventh.t_ns), line_ns(kQueueFull), kPassSlackNs);
    EXPECT_EQ(lines[samples[kQueueLength] + 3].text, kQueueFull);

    // The queue kept the first five readings in order; the rest were dropped.
    ASSERT_EQ(received().size(), kQueueLength);
    for (std::size_t k = 0; k < kQueueLength; ++k) {
        EXPECT_EQ(leido(two_decimals(received()[k].value)), lines[samples[k]].text) << k;
        EXPECT_EQ(received()[k].tick, drain_tick) << k;
    }

    // Once there is room again the send succeeds and waits for the next
    // period of the start's grid: the failures never moved the wake time.
    const sim::ConsoleLine& last = lines[samples.back()];
    EXPECT_NEAR(gap_ns(lines[samples[0]].t_ns, last.t_ns), ticks_ns((kQueueLength + 1) * kPeriodTicks),
                1.5 * kTickNs);
    EXPECT_EQ(lines.back().text, last.text);
}

}  // namespace
}  // namespace sampling_test
