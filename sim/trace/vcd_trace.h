// The VCD waveform of a run, with a GTKWave save file and translate filter
// files beside it: UART0 TXD and RXD and UART3 TXD as bit-level lines (start
// bit, 8 data bits LSB first, stop bit, idle high) and a byte signal for
// each during its frame's start and data bits, P0.22, every interrupt line,
// the active exception, BASEPRI, the running task, the core's sleep, the
// Wi-Fi module's state and power mode, and the reading queue's fill.
//
// Frames are reported when their stop bit ends, so changes wait in time
// order until no earlier one can still come (the longest frame seen, at
// least kMinHorizonNs), then go out merged. Outside the window nothing is
// written; after it the subscriptions end.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/trace/hub.h"
#include "sim/trace/output_file.h"
#include "sim/trace/vcd_writer.h"

namespace sim::trace {

// What the core holds at a moment: the VCD takes it when it starts to
// follow the core's frequent events, shortly before its window.
struct VcdCoreState {
    std::uint8_t basepri = 0;
    std::vector<int> active;        // the exceptions being handled, innermost last
    std::vector<bool> irq_lines;    // asserted, by interrupt number
    bool sleeping = false;
};

struct VcdConfig {
    std::uint64_t from_ns = 0;
    std::optional<std::uint64_t> to_ns;  // none: to the end of the run
    int reset_port = 0;                  // the Wi-Fi module's reset line
    int reset_pin = 22;
    int irq_count = 35;
    std::function<VcdCoreState()> core_state;  // none: the state at reset
};

// The files written beside the VCD: FILE.gtkw (FILE without ".vcd") and
// the translate filter files; none for a device such as /dev/null.
struct VcdSideFiles {
    std::string gtkw;
    std::string tasks;
    std::string module_states;
    std::string exceptions;
    std::string power_modes;
    std::vector<std::string> all() const;
};
VcdSideFiles vcd_side_files(const std::string& vcd_path);

class VcdTrace {
public:
    static constexpr std::uint64_t kMinHorizonNs = 20'000'000;
    // The core's and the UARTs' events are followed from this long before
    // the window on (at least twice the longest frame of 20 baud).
    static constexpr std::uint64_t kPreRollNs = 1'000'000'000;

    // Opens the VCD and its side files and writes the header; throws OutputError.
    VcdTrace(Hub& hub, const std::string& path, VcdConfig config);
    ~VcdTrace();
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    // When the VCD asks to start following the core's and the UARTs' events
    // (a million a day each, nothing to it long before the window): none
    // once it does. The run stops at that time and calls activate().
    std::optional<std::uint64_t> activation_ns() const;
    void activate();

    // Writes what waits, the last time stamp, the save file and the
    // translate files. Called once at the end of the run.
    void finish();
    std::vector<OutputFile*> files();

private:
    struct Change {
        std::uint64_t t_ns;
        VcdWriter::Var var;
        std::int64_t value;
    };
    struct Line {
        VcdWriter::Var level;
        VcdWriter::Var byte;
    };
    static constexpr std::size_t kStreams = 4;  // events at their time, then the three lines

    void declare();
    void subscribe();
    void subscribe_frequent();
    bool well_before_window(std::uint64_t t_ns) const;
    void at(std::uint64_t t_ns, VcdWriter::Var var, std::int64_t value);
    void frame(std::size_t stream, const Line& line, const UartFrame& e);
    void advance(std::uint64_t now_ns);
    void flush(std::uint64_t limit_ns);
    void emit(const Change& c);
    void close_window();
    std::int64_t task_code(std::string_view name);
    void write_save_files();

    Hub& hub_;
    VcdConfig config_;
    std::string path_;
    OutputFile file_;
    VcdSideFiles side_;
    std::vector<std::unique_ptr<OutputFile>> side_files_;
    VcdWriter writer_;
    std::array<std::deque<Change>, kStreams> streams_;
    std::uint64_t horizon_ns_ = kMinHorizonNs;
    bool done_ = false;
    bool active_core_ = false;

    Line uart0_tx_{}, uart0_rx_{}, uart3_tx_{};
    VcdWriter::Var reset_line_ = 0, exception_ = 0, basepri_ = 0, task_ = 0, sleeping_ = 0;
    VcdWriter::Var module_state_ = 0, module_power_ = 0, queue_fill_ = 0;
    std::vector<VcdWriter::Var> irqs_;
    std::vector<int> active_;  // nested exceptions, innermost last
    std::map<std::string, std::int64_t, std::less<>> task_codes_;
    std::vector<std::string> task_names_;  // by code - 1
    std::vector<Subscription> subscriptions_;
};

}  // namespace sim::trace
