// Small vocabulary for driver tests on the virtual board: run firmware in the
// reset context with the real clocks, wait in virtual time, and look at the
// recorded register accesses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "chip/core_cm3.h"
#include "chip/system.h"
#include "sim/board/board.h"

namespace drivers_test {

// Firmware side: a polling loop until ns of virtual time have passed.
inline void firmware_wait_ns(sim::Board& board, std::uint64_t ns) {
    sim::Engine& engine = board.engine();
    const sim::Cycles until = engine.now() + engine.cycles_for_ns(ns);
    sim::Timer deadline(engine, [] {});
    deadline.at(until);
    while (engine.now() < until) chip::busy_wait_hint();
}

class BoardTest : public ::testing::Test {
protected:
    sim::Board board;

    // Runs fn in the reset context after SystemInit, until it returns.
    void run(const std::function<void()>& fn) {
        const sim::RunStatus status = board.exec([&] {
            SystemInit();
            fn();
        });
        ASSERT_EQ(status, sim::RunStatus::main_returned) << board.halt_reason();
    }

    // Firmware side: a polling loop until ns of virtual time have passed.
    void wait_ns(std::uint64_t ns) { firmware_wait_ns(board, ns); }
    void wait_ms(std::uint64_t ms) { wait_ns(ms * 1'000'000); }

    void record() {
        board.bus().clear_accesses();
        board.bus().set_recording(true);
    }
    std::vector<sim::Access> stop_recording() {
        board.bus().set_recording(false);
        return board.bus().accesses();
    }

    static std::vector<sim::Access> writes(const std::vector<sim::Access>& log) {
        std::vector<sim::Access> out;
        for (const sim::Access& a : log) {
            if (a.write) out.push_back(a);
        }
        return out;
    }
    static std::vector<sim::Access> at(const std::vector<sim::Access>& log, std::uint32_t address) {
        std::vector<sim::Access> out;
        for (const sim::Access& a : log) {
            if (a.address == address) out.push_back(a);
        }
        return out;
    }
};

// One expected register write.
struct Write {
    std::uint32_t address;
    unsigned width;
    std::uint32_t value;
    bool operator==(const Write&) const = default;
};

inline std::vector<Write> as_writes(const std::vector<sim::Access>& log) {
    std::vector<Write> out;
    for (const sim::Access& a : log) {
        if (a.write) out.push_back({a.address, a.width, a.value});
    }
    return out;
}

inline void PrintTo(const Write& w, std::ostream* os) {
    *os << std::hex << "{0x" << w.address << ", " << std::dec << w.width << ", 0x" << std::hex << w.value << "}";
}

}  // namespace drivers_test
