// Command line of the virtual buoy, and what it makes of it: the buoy's
// config and the run's.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/buoy/run.h"
#include "sim/buoy/scenario.h"

namespace nerifon {

struct Options {
    std::uint64_t duration_ns = 180'000'000'000ull;  // 3 minutes
    std::optional<double> temperature_c;
    std::string sensor_trace;
    std::string module_fault = "none";
    std::string module_profile = "lenient";
    std::string scenario;  // a TOML file of actions and expectations
    // Settings only a scenario's [run] table gives.
    std::optional<std::int64_t> feed_value;
    std::optional<std::uint64_t> latency_ns;
    double loss = 0.0;
    std::string network_security = "wep";
    std::string relay;  // HOST:PORT of a real relay server, empty for the in-process model
    bool allow_remote_relay = false;
    std::string wire_log;
    std::string relay_log;
    std::string reg_trace;
    std::string reg_filter;
    std::string summary_json;
    std::string vcd;
    std::optional<std::uint64_t> vcd_from_ns;  // with vcd_to_ns, from --vcd-window
    std::optional<std::uint64_t> vcd_to_ns;
    std::string timeline;
    std::optional<std::uint64_t> timeline_from_ns;  // from --timeline-window
    std::optional<std::uint64_t> timeline_to_ns;
    std::string power_table;
    std::optional<double> battery_mah;
    std::string image;  // the chip's ELF on the emulated core; empty for the host build
    std::optional<std::uint16_t> gdb_port;  // a GDB server on the image; 0: any free port
    bool gdb_wait = false;
    bool allow_remote_gdb = false;
    bool realtime = false;
    bool quiet = false;
    bool timestamps = true;
    bool help = false;
    bool version = false;
    std::set<std::string> given;  // the options the command line named
};

struct ParseResult {
    Options options;
    std::string error;  // one line; empty when the command line is good
};

// args without the program name; "--opt value" and "--opt=value" alike.
ParseResult parse_options(const std::vector<std::string>& args);

// "90s", "10m", "24h", "1500ms", "2d" and compounds from the largest unit
// down ("1h30m", "1d12h"); a bare number is seconds.
std::optional<std::uint64_t> parse_duration_ns(const std::string& text);

// The scenario's [run] settings, where the command line gave none (the
// command line wins); then every time of the scenario against the run's
// length. Throws sim::ScenarioError.
void apply_scenario(Options& options, const sim::Scenario& scenario);

// The generated --help text.
std::string usage();

// The options as the JSON summary shows them.
nlohmann::ordered_json options_json(const Options& options);

// "FROM-TO" with durations as --duration takes them (FROM may be 0).
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_window_ns(const std::string& text);

// Reads the sensor trace and the power table when they are named: throws
// std::runtime_error.
sim::BuoyConfig buoy_config(const Options& options);
sim::RunConfig run_config(const Options& options);

}  // namespace nerifon
