// A scenario: a TOML file of run settings, time-stamped actions on the
// buoy's world and expectations on what the run shows.
//
//     description = "the relay is down for an hour"
//     implied_losses = "the readings of the hour"
//     [run]                 # each may also come from the command line, which wins
//     duration = "1d"       # also temperature, sensor_trace, module_fault,
//                           # module_profile, feed_value, latency, loss, network_security
//     [[action]]
//     at = "6h"             # a duration from the run's start ("0s", "1h30m", or seconds)
//     until = "7h"          # a span: the state before it comes back at its end
//     kind = "relay"
//     state = "down"
//     [[expect]]
//     name = "every other reading arrives"
//     kind = "figure"
//     figure = "readings_uploaded"
//     at_least = 1390
//
// Every error names the file, the line and the key: "FILE:LINE: key: reason".
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/world/wifly_module.h"

namespace sim {

class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The [run] table: each setting the file gives.
struct ScenarioSettings {
    std::optional<std::uint64_t> duration_ns;
    std::optional<double> temperature_c;
    std::optional<std::string> sensor_trace;  // as a path from the working directory
    std::optional<WiflyFault> module_fault;
    std::optional<WiflyProfile> module_profile;
    std::optional<std::int64_t> feed_value;
    std::optional<std::uint64_t> latency_ns;
    std::optional<double> loss;
    std::optional<WlanAuth> network_security;
};

enum class ActionKind { module_fault, module_power, relay, network, temperature, adc, feed_value };

enum class AdcState { normal, zero, overrun };

struct ScenarioAction {
    int line = 0;  // of its [[action]]
    int at_line = 0;
    int until_line = 0;
    ActionKind kind = ActionKind::module_fault;
    std::uint64_t at_ns = 0;
    std::optional<std::uint64_t> until_ns;
    WiflyFault fault = WiflyFault::none;       // module_fault
    bool on = true;                            // module_power: powered; relay: up
    std::optional<std::uint64_t> latency_ns;   // network
    std::optional<double> loss;                // network
    double celsius = 0;                        // temperature: a step, or a ramp reaching it at until
    AdcState adc = AdcState::normal;           // adc
    std::int64_t feed_value = 0;               // feed_value
};

enum class ExpectKind { console, figure, no_halt, readings };

struct ScenarioExpectation {
    int line = 0;  // of its [[expect]]
    int from_line = 0;
    int until_line = 0;
    std::string name;
    ExpectKind kind = ExpectKind::no_halt;
    // console: an exact line or an ECMAScript pattern the whole line matches,
    // within [from, until); figure: its increase from from to by.
    std::string text;
    bool pattern = false;
    std::string figure;
    std::uint64_t from_ns = 0;
    std::optional<std::uint64_t> until_ns;  // console window end, figure's "by"; the run's end if absent
    std::optional<std::uint64_t> at_least;
    std::optional<std::uint64_t> at_most;
    std::uint64_t lost_at_most = 0;  // readings
};

struct Scenario {
    std::string file;
    std::string description;
    std::string implied_losses;
    ScenarioSettings settings;
    std::vector<ScenarioAction> actions;  // in the order of the file
    std::vector<ScenarioExpectation> expectations;
    // Where each time key stands, for the checks against the run's length.
    struct TimeKey {
        int line;
        std::string key;
        std::uint64_t ns;
        bool end_allowed;  // may equal the run's length (ends of spans and windows)
    };
    std::vector<TimeKey> times;
};

// Reads and checks the file: unknown keys, bad types and values,
// contradictory actions. Throws ScenarioError with one line.
Scenario load_scenario(const std::string& path);
Scenario parse_scenario(const std::string& text, const std::string& file);

// Every time of the scenario against the run's length: throws ScenarioError.
void check_scenario_times(const Scenario& scenario, std::uint64_t duration_ns);

// The figures an expectation can name: the JSON summary's keys, and
// faults_injected.KIND.
bool is_figure_name(const std::string& name);

}  // namespace sim
