// The sampling task on the virtual board, with the console on UART3, the
// sensor on AD0.0 and, when a test asks for one, a task that takes the
// readings off the queue.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "sim/board/board.h"
#include "sim/trace/recorders.h"
#include "sim/world/console.h"
#include "sim/world/temperature_sensor.h"

namespace sampling_test {

inline constexpr double kTickNs = 990'000;
// 10 bits at 25 MHz / (16 x 162), the console's rate.
inline constexpr double kConsoleCharNs = 10 * 1e9 / (25e6 / (16 * 162.0));
inline constexpr portTickType kPeriodTicks = 60'000;
inline constexpr portTickType kPauseTicks = 100;
inline constexpr portTickType kQueueWaitTicks = 10;
inline constexpr unsigned kQueueLength = 5;

inline const std::string kQueueFull =
    "Error -> No se ha podido a\xC3\xB1"
    "adir nuevo dato a la cola, aun despues de 10 ticks.";

inline std::string leido(const std::string& value) {
    return "Leido Sensor Temperatura --> " + value + " Grados Centigrados";
}
// Bytes a console line takes on the wire, CR LF included.
inline double line_ns(const std::string& text) { return static_cast<double>(text.size() + 2) * kConsoleCharNs; }
// The console sees a line once its first character has gone out; the sample
// was taken just before that character started.
inline std::uint64_t sampled_ns(const sim::ConsoleLine& line) {
    return line.t_ns - static_cast<std::uint64_t>(kConsoleCharNs);
}
inline double ticks_ns(double ticks) { return ticks * kTickNs; }
inline double gap_ns(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(to) - static_cast<double>(from);
}

// From a sample to the next step of its pass: the line, whose last character
// is still on the wire when the pause starts, and the pause, whose first tick
// has already begun. Gaps measured between first bytes of lines, or between
// samples, fall in the window; the conversion and register accesses add a
// few microseconds.
inline constexpr double kPassSlackNs = 50'000;
inline double pass_ns(const std::string& line) { return line_ns(line) - kConsoleCharNs + ticks_ns(kPauseTicks); }
inline ::testing::AssertionResult is_pass(double gap, const std::string& line, double extra_ns = 0) {
    const double longest = pass_ns(line) + extra_ns + kPassSlackNs;
    const double shortest = longest - kTickNs - 2 * kPassSlackNs;
    if (gap >= shortest && gap <= longest) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << gap << " ns is outside [" << shortest << ", " << longest << "]";
}

// A reading as the receiving task took it.
struct Reception {
    portTickType tick;
    std::uint64_t ns;
    float value;
};

enum class Receiver {
    none,     // the queue fills up
    always,   // priority 3, blocks on the queue as the upload task does
    drain_at  // sleeps until a tick, then takes what the queue holds, once
};

class SamplingBoard : public ::testing::Test {
protected:
    SamplingBoard();

    // Boots: console, queue of 5, sampling task at priority 2, the receiver.
    void start(Receiver receiver, portTickType drain_tick = 0);
    void run_until_ns(double t_ns);

    std::vector<sim::ConsoleLine> lines_starting(const std::string& prefix) const;
    const std::vector<Reception>& received() const;
    // Virtual time at which the kernel was started.
    std::uint64_t start_ns() const;

    sim::Board board;
    sim::Console terminal{board.engine(), board.peripherals().uart(3), board.hub()};
    sim::trace::ConsoleTranscript console{board.hub()};
    sim::TemperatureSensor sensor{board.engine(), board.hub()};
};

}  // namespace sampling_test
