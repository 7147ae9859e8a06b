// Command line of the virtual buoy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

ParseResult parse_options(const std::vector<std::string>& args);

// "90s", "10m", "24h", "1500ms", "2d"; a bare number is seconds.
std::optional<std::uint64_t> parse_duration_ns(const std::string& text);

std::string usage();

extern const char* const kModuleFaults[];

}  // namespace nerifon
