// Command line of the virtual buoy, and what it makes of it: the buoy's
// config and the run's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/buoy/run.h"

namespace nerifon {

struct Options {
    std::uint64_t duration_ns = 180'000'000'000ull;  // 3 minutes
    std::optional<double> temperature_c;
    std::string sensor_trace;
    std::string module_fault = "none";
    std::string relay;  // HOST:PORT of a real relay server, empty for the in-process model
    bool allow_remote_relay = false;
    std::string wire_log;
    std::string relay_log;
    std::string reg_trace;
    std::string reg_filter;
    std::string summary_json;
    std::string image;  // the chip's ELF on the emulated core; empty for the host build
    bool realtime = false;
    bool quiet = false;
    bool timestamps = true;
    bool help = false;
    bool version = false;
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

// The generated --help text.
std::string usage();

// The options as the JSON summary shows them.
nlohmann::ordered_json options_json(const Options& options);

// Reads the sensor trace when one is named: throws std::runtime_error.
sim::BuoyConfig buoy_config(const Options& options);
sim::RunConfig run_config(const Options& options);

}  // namespace nerifon
