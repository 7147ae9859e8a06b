// A virtual board at 100 MHz whose reset context sets up a scenario and
// starts the kernel; tasks note what they see with the tick and virtual time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "chip/system.h"
#include "queue.h"
#include "semphr.h"
#include "sim/board/board.h"
#include "task.h"

namespace kernel_test {

struct Note {
    std::string what;
    portTickType tick;
    std::uint64_t ns;
    std::uint64_t systick_zeros;
    bool operator==(const Note&) const = default;
};

inline std::vector<Note>& notes() {
    static std::vector<Note> n;
    return n;
}

inline void note(const char* what) {
    sim::Board& board = sim::Board::current();
    notes().push_back({what, xTaskGetTickCount(), board.engine().now_ns(), board.systick().wraps()});
}

inline std::vector<std::string> note_names() {
    std::vector<std::string> names;
    for (const Note& n : notes()) names.push_back(n.what);
    return names;
}

// Blocks the calling task for good.
inline void park() {
    for (;;) vTaskSuspend(NULL);
}

// Names parameterised cases after their `name` member.
struct CaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& param_info) const {
        return param_info.param.name;
    }
};

inline constexpr std::uint64_t kTickNs = 990'000;  // 99 000 cycles at 100 MHz

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { notes().clear(); }

    // Boots the board: clocks, the scenario's objects, then the scheduler.
    void start(std::function<void()> setup) {
        board.boot([setup = std::move(setup)] {
            SystemInit();
            setup();
            vTaskStartScheduler();
            note("scheduler returned");
        });
    }

    // Runs on in slices: the clock set-up changes the cycles per millisecond.
    void run_ms(std::uint64_t ms) {
        const std::uint64_t until_ns = board.engine().now_ns() + ms * 1'000'000;
        while (board.engine().now_ns() < until_ns) {
            const std::uint64_t left_ns = until_ns - board.engine().now_ns();
            ASSERT_EQ(board.run_for_ns(std::min<std::uint64_t>(left_ns, 1'000'000'000)), sim::RunStatus::deadline)
                << board.halt_reason();
        }
    }

    sim::Board board;
};

}  // namespace kernel_test
