// Small vocabulary for device tests: a board, firmware-side waits in
// virtual time, the clock set-up, and a world end for serial lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "chip/core_cm3.h"
#include "chip/system.h"
#include "sim/board/board.h"

namespace devtest {

inline sim::Board& board() { return sim::Board::current(); }

// Firmware side: lets virtual time pass while polling.
inline void wait_ns(std::uint64_t ns) {
    sim::Timer wake(board().engine(), [] {});
    wake.after(board().engine().cycles_for_ns(ns));
    while (wake.armed()) chip::busy_wait_hint();
}

inline std::uint64_t now_ns() { return board().engine().now_ns(); }

// Runs fn as firmware to completion.
inline void run(sim::Board& b, const std::function<void()>& fn) {
    ASSERT_EQ(b.exec(fn), sim::RunStatus::main_returned) << b.halt_reason();
}

// Interrupt handlers of the test program call these when set.
extern std::function<void()> on_uart0_irq;
extern std::function<void()> on_timer0_irq;
extern std::function<void()> on_timer1_irq;

struct Capture : sim::SerialPeer {
    struct Rx {
        std::uint8_t byte;
        double baud;
        std::uint64_t t_ns;
    };
    std::vector<Rx> got;
    void receive_from_chip(std::uint8_t byte, double baud) override { got.push_back({byte, baud, now_ns()}); }
};

}  // namespace devtest
