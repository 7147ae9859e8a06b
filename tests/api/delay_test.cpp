// Millisecond delays on the kernel's tick: relative and periodic.
#include <gtest/gtest.h>

#include "SerOut.h"
#include "kernel_board.h"

namespace drivers_test {
namespace {

// A kernel task measures in ticks how long a delay blocks it and how far the periodic form moves
// its wake time, and the test compares both with the case once the task reports that it is done.
// The case reaches the task, and the results come back, through globals, because the task function
// captures nothing.
struct DelayCase {
    const char* name;
    bool periodic;
    uint32_t ms;
    portTickType late_ticks;  // periodic: how long the caller works before the delay
    portTickType expected_blocked;
    portTickType expected_wake_advance;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

const DelayCase* g_delay;
portTickType g_blocked;
portTickType g_wake_advance;
bool g_delay_done;

class Delay : public KernelBoardTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(Delay, BlocksForItsTicks) {
    const DelayCase& c = GetParam();
    g_delay = &c;
    g_delay_done = false;
    start([] {
        xTaskCreate(+[](void*) {
            // Waking on a tick lines the task up with the tick edge, so the differences below come
            // out as whole counts.
            vTaskDelay(1);
            portTickType wake = xTaskGetTickCount();
            const portTickType wake_before = wake;
            if (g_delay->periodic) {
                // Simulated work uses up part of the period: with 300 ticks late in a period of
                // 1000, the delay blocks for only 700. At 150 late in 100 it does not block, yet
                // the wake time still advances by 100.
                vTaskDelay(g_delay->late_ticks);
                const portTickType before = xTaskGetTickCount();
                delayMsUntil(g_delay->ms, &wake);
                g_blocked = xTaskGetTickCount() - before;
            } else {
                delayMs(g_delay->ms);
                g_blocked = xTaskGetTickCount() - wake_before;
            }
            g_wake_advance = wake - wake_before;
            g_delay_done = true;
            park();
        }, "delay", kTaskStackWords, NULL, 2, NULL);
    });
    // A tick lasts 0.99 ms, so as many milliseconds as ticks are enough, and 50 more cover
    // start-up.
    run_ms(c.ms + c.late_ticks + 50);
    ASSERT_TRUE(g_delay_done);
    EXPECT_EQ(g_blocked, c.expected_blocked);
    if (c.periodic) {
        EXPECT_EQ(g_wake_advance, c.expected_wake_advance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Delays, Delay,
    ::testing::Values(DelayCase{"relative_1", false, 1, 0, 1, 0}, DelayCase{"relative_5", false, 5, 0, 5, 0},
                      DelayCase{"relative_100", false, 100, 0, 100, 0},
                      DelayCase{"periodic_on_time", true, 60000, 0, 60000, 60000},
                      DelayCase{"periodic_after_some_work", true, 1000, 300, 700, 1000},
                      DelayCase{"periodic_already_passed", true, 100, 150, 0, 100}),
    [](const ::testing::TestParamInfo<DelayCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace drivers_test
