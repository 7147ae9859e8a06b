// One run of the virtual buoy: the console shown, the run in virtual time
// (with progress on a terminal, or paced to the wall clock), stopped early by
// SIGINT or SIGTERM or a failed output, every output closed, the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/buoy/buoy.h"
#include "sim/buoy/scenario_run.h"

namespace sim {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the core halted, or an output could not be written
inline constexpr int kExitUsage = 2;
inline constexpr int kExitExpectation = 3;  // a scenario's expectation failed
inline constexpr int kExitSigint = 130;
inline constexpr int kExitSigterm = 143;

// Something that holds the run, such as a debugger attached to the core:
// it runs the buoy in place of the run loop and may end the run early.
class RunControl {
public:
    struct End {
        std::string by;  // as the summary's "stopped by" shows it
        int exit_status;
    };
    virtual ~RunControl() = default;
    // Runs the buoy ns further, or less when the run is to end.
    virtual RunStatus run_for_ns(Buoy& buoy, std::uint64_t ns) = 0;
    // Set once the run is to end before its duration.
    virtual std::optional<End> ended() const = 0;
    // The run is over (its duration reached, or the core halted).
    virtual void finish(RunStatus status) = 0;
};

struct RunConfig {
    std::uint64_t duration_ns = 180'000'000'000ull;
    bool realtime = false;
    bool quiet = false;
    bool timestamps = true;
    // The options of the run as the JSON summary shows them.
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    RunControl* control = nullptr;  // none: the run loop runs the buoy itself
};

// Powers the buoy on, runs it and prints the summary on out; messages go to
// err. Returns the exit status: 0 completed, 1 halted or an output failed
// (after the summary, one line naming the file and the error), 130 or 143
// stopped by SIGINT or SIGTERM. With a scenario (already on the buoy) its
// expectations are judged after the run, unless a signal stopped it; each
// failed one is named on err and the status is 3, unless an output failed.
int run_buoy(const RunConfig& config, Buoy& buoy, std::FILE* out, std::FILE* err, ScenarioRun* scenario = nullptr);

}  // namespace sim
