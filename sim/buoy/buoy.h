// The virtual buoy: the firmware on the virtual board with the world around
// it (console, temperature sensor, Wi-Fi module, network, relay server and
// lab data service), the always-on summary, and the outputs its config
// names, all opened before the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/trace/energy.h"
#include "sim/image/image_core.h"
#include "sim/trace/output_file.h"
#include "sim/trace/power_table.h"
#include "sim/trace/register_trace.h"
#include "sim/trace/relay_log.h"
#include "sim/trace/summary.h"
#include "sim/trace/timeline.h"
#include "sim/trace/vcd_trace.h"
#include "sim/trace/wire_log.h"
#include "sim/world/console.h"
#include "sim/world/lab_service.h"
#include "sim/world/network.h"
#include "sim/world/relay_server.h"
#include "sim/world/tcp_bridge.h"
#include "sim/world/temperature_sensor.h"
#include "sim/world/wifly_module.h"

namespace sim {

// Files the run writes; empty for none.
struct BuoyOutputs {
    std::string wire_log;
    std::string relay_log;
    std::string reg_trace;
    std::string reg_filter;  // a block name or an address range, for the register trace
    std::string summary_json;
};

// Pictures of the run; empty paths for none.
struct BuoyViews {
    std::string vcd;  // with its GTKWave save file and translate files beside it
    std::uint64_t vcd_from_ns = 0;
    std::optional<std::uint64_t> vcd_to_ns;  // none: to the end of the run
    std::string timeline;                    // SVG
    // None: from the first upload cycle's "Recibido" line to the module's close.
    std::optional<std::uint64_t> timeline_from_ns;
    std::optional<std::uint64_t> timeline_to_ns;
};

struct BuoyConfig {
    double temperature_c = 20.0;
    std::optional<SensorTrace> sensor_trace;
    WiflyFault module_fault = WiflyFault::none;
    WiflyProfile module_profile = WiflyProfile::lenient;
    WlanAuth network_security = WlanAuth::wep;  // of the access point the buoy joins
    std::optional<std::uint64_t> latency_ns;    // one way; the network's own when absent
    double loss = 0.0;
    std::string relay;  // HOST:PORT of a real relay server; empty for the model
    bool allow_remote_relay = false;
    // The real relay's answers awaited with virtual time held (not in paced runs).
    bool relay_in_virtual_time = true;
    std::int64_t feed_value = 0;
    BuoyOutputs outputs;
    BuoyViews views;
    std::optional<trace::PowerTable> power_table;  // none: the built-in one
    std::optional<double> battery_mah;
    // The chip's ELF to run on the emulated core instead of the host build;
    // empty for the host build.
    std::string image;
};

// A config the buoy cannot be built from (a bad relay address or register
// filter, one file for two outputs); outputs that cannot be opened throw
// trace::OutputError, and a refused image image::ImageError.
class BuoyConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Buoy {
public:
    explicit Buoy(const BuoyConfig& config);
    ~Buoy();
    Buoy(const Buoy&) = delete;
    Buoy& operator=(const Buoy&) = delete;

    Board& board() { return board_; }
    trace::Hub& hub() { return board_.hub(); }
    TemperatureSensor& sensor() { return *sensor_; }
    WiflyModule& module() { return *module_; }
    Network& network() { return *network_; }
    RelayServer& relay() { return *relay_; }
    LabService& lab() { return *lab_; }
    TcpBridge* bridge() { return bridge_.get(); }
    // The host name the relay's requests are reported under (model or bridge).
    static const std::string& relay_service() { return kRelayAddress.host; }

    const trace::SummaryFigures& figures() const { return summary_->figures(); }
    trace::EnergyReport energy() const { return energy_->report(); }
    // The files the run writes, in the order of the config.
    std::vector<trace::OutputFile*> outputs();
    trace::OutputFile* summary_json() { return summary_json_.get(); }
    // Writes what the outputs kept for the end of the run (the timeline, the
    // VCD's save files); the caller then closes the files.
    void close_outputs();

    // Resets the core into main, by default the firmware's: the clock set-up,
    // then its main function; or into the config's image, when it names one.
    void power_on(std::function<void()> main = {});
    // Resets the emulated core into the chip's image instead; throws
    // image::ImageError with a one-line reason for a refused file.
    void power_on_image(const std::string& elf_path);
    image::ImageCore* image_core() { return image_.get(); }
    // Runs the board (or the emulated core); stops on the way where an
    // output asks to start following the core (the VCD shortly before its window).
    RunStatus run_for_ns(std::uint64_t ns);
    std::uint64_t now_ns() const { return board_.engine().now_ns(); }
    // Ends the current run at once, whichever core runs (async-signal-safe).
    void stop_from_signal() noexcept {
        board_.stop_from_signal();
        if (image::ImageCore* core = image_.get()) core->stop_from_signal();
    }

private:
    void open_outputs(const BuoyOutputs& outputs);
    void open_views(const BuoyViews& views);

    Board board_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<TemperatureSensor> sensor_;
    std::unique_ptr<Network> network_;
    std::unique_ptr<RelayServer> relay_;
    std::unique_ptr<LabService> lab_;
    std::unique_ptr<TcpBridge> bridge_;
    std::unique_ptr<WiflyModule> module_;
    std::unique_ptr<trace::Summary> summary_;
    std::unique_ptr<trace::EnergyAccount> energy_;
    std::unique_ptr<trace::WireLog> wire_log_;
    std::unique_ptr<trace::RelayLog> relay_log_;
    std::unique_ptr<trace::RegisterTrace> reg_trace_;
    std::unique_ptr<trace::OutputFile> summary_json_;
    std::unique_ptr<trace::VcdTrace> vcd_;
    std::unique_ptr<trace::Timeline> timeline_;
    std::unique_ptr<image::ImageCore> image_;
};

}  // namespace sim
