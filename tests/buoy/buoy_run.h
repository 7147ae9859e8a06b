// The virtual buoy with the firmware's transmissions on every UART recorded,
// and helpers to read the console and the module link as lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/buoy/buoy.h"
#include "sim/trace/recorders.h"

namespace buoytest {

constexpr int kModulePort = 0;
constexpr int kConsolePort = 3;
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kSecond = 1'000 * kMs;
// One kernel tick: SysTick reloads 98 999 at 100 MHz.
constexpr double kTickNs = 990'000.0;
// One console character: 10 bits at 25 MHz / (16 x 162).
constexpr double kConsoleCharNs = 10.0 * 16.0 * 162.0 / 25e6 * 1e9;

inline double ticks_ns(double ticks) { return ticks * kTickNs; }

struct WireByte {
    std::uint64_t t_ns;
    std::uint8_t byte;
};

// One line the firmware wrote, with the times of its first and last byte.
struct TxLine {
    std::string text;  // without the CR LF
    std::uint64_t first_ns;
    std::uint64_t last_ns;
};

class BuoyRun {
public:
    explicit BuoyRun(sim::BuoyConfig config = {});

    sim::Buoy& buoy() { return *buoy_; }
    // Powers on into the firmware's main unless started already;
    // before_main runs on the board after the clock set-up.
    void power_on(std::function<void()> before_main = {});
    // Powers on if needed and runs until t_ns since reset; false if the core halted.
    bool run_until_ns(std::uint64_t t_ns);

    std::string tx_text(int port) const;
    // The firmware's transmissions on the port from from_ns up to until_ns.
    std::string tx_text(int port, std::uint64_t from_ns, std::uint64_t until_ns) const;
    std::vector<TxLine> tx_lines(int port) const;
    // Lines written to the console that start with prefix.
    std::vector<TxLine> console_lines(std::string_view prefix) const;
    // Every byte the console received, every relay request, what the module was told.
    const std::string& console_bytes() const { return console_->bytes(); }
    const std::vector<sim::http::RequestRecord>& relay_records() const { return relay_->records(); }
    const sim::trace::ModuleHistory& module_history() const { return *module_history_; }

private:
    std::unique_ptr<sim::Buoy> buoy_;
    std::vector<WireByte> tx_[4];
    sim::trace::Subscription tx_trace_;
    std::unique_ptr<sim::trace::ConsoleTranscript> console_;
    std::unique_ptr<sim::trace::RequestLog> relay_;
    std::unique_ptr<sim::trace::ModuleHistory> module_history_;
    bool started_ = false;
};

// The text with the network key replaced, fit for failure messages.
std::string redacted(std::string text);

}  // namespace buoytest
