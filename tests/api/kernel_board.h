// A board whose reset context sets up a scenario and starts the kernel; the
// test then runs it for a span of virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "FreeRTOS.h"
#include "chip/system.h"
#include "sim/board/board.h"
#include "task.h"

namespace drivers_test {

inline constexpr std::uint64_t kTickNs = 990'000;
inline constexpr unsigned short kTaskStackWords = 500;

// Blocks the calling task for good.
inline void park() {
    for (;;) vTaskSuspend(NULL);
}

class KernelBoardTest : public ::testing::Test {
protected:
    void start(std::function<void()> setup) {
        board.boot([setup = std::move(setup)] {
            SystemInit();
            setup();
            vTaskStartScheduler();
        });
    }
    void run_ms(std::uint64_t ms) {
        const sim::RunStatus status = board.run_for_ms(ms);
        ASSERT_NE(status, sim::RunStatus::halted) << board.halt_reason();
    }
    sim::Board board;
};

}  // namespace drivers_test
