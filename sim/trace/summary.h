// The run's summary, counted from events (never from console texts), and
// its text and JSON forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/trace/hub.h"

namespace sim::trace {

struct SummaryConfig {
    // The Wi-Fi module's reset line: a set-up begins with its falling edge.
    int reset_port = 0;
    int reset_pin = 22;
    // The host name the relay listens as, and the paths of its two requests.
    std::string relay_host;
    std::string readings_path = "/Tidelog/REST/WebService/SetSensorValueById";
    std::string stats_path = "/quel/rest/stats";
    // Faults the run was configured with: listed even when never injected.
    std::vector<std::string> configured_faults;
};

struct SummaryFigures {
    std::uint64_t samples = 0;             // A/D conversions the firmware started
    std::uint64_t readings_queued = 0;     // sends to the reading queue (item size not 0)
    std::uint64_t readings_refused = 0;    // sends that gave up on a full reading queue
    unsigned deepest_queue = 0;            // most readings waiting at once
    unsigned queue_length = 0;
    std::uint64_t upload_cycles = 0;       // Wi-Fi set-ups begun: falling edges of the reset line
    std::uint64_t readings_uploaded = 0;   // sensor-database requests the relay answered 200
    std::uint64_t stats_uploaded = 0;      // stats requests the relay answered 200
    std::uint64_t relay_requests = 0;      // every request the relay answered or lost
    std::uint64_t requests_failed = 0;     // relay requests lost (no answer) or refused (not 200)
    std::uint64_t connections_failed = 0;  // module opens that did not connect
    std::uint64_t console_lines = 0;
    std::map<std::string, std::uint64_t, std::less<>> faults;  // by kind
    std::array<std::uint64_t, 64> exceptions{};                // by exception number
};

// What the emulated image measured on itself; absent for the host build.
struct ImageRunFigures {
    struct TaskStack {
        std::string task;  // the task's function
        std::uint32_t used_bytes;
        std::uint32_t stack_bytes;
    };
    std::vector<TaskStack> task_stacks;
    std::optional<std::uint32_t> main_stack_used;
    std::optional<std::uint32_t> main_stack_room;
    std::optional<std::uint32_t> heap_used;
    std::optional<std::uint32_t> heap_size;
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;
    std::uint64_t sleep_cycles = 0;
};

// What the run adds to the figures.
struct RunFacts {
    std::uint64_t virtual_ns = 0;
    double wall_s = 0;
    std::string halt_reason;  // empty unless the core halted
    std::string stopped_by;   // the signal that stopped the run, empty otherwise
    std::optional<ImageRunFigures> image;
};

class Summary {
public:
    Summary(Hub& hub, SummaryConfig config);
    Summary(const Summary&) = delete;
    Summary& operator=(const Summary&) = delete;
    ~Summary() = default;
    const SummaryFigures& figures() const { return figures_; }

private:
    SummaryConfig config_;
    SummaryFigures figures_;
    std::vector<Subscription> subscriptions_;
};

// "--- summary ---" and one "label  value" line per figure.
std::string summary_text(const SummaryFigures& figures, const RunFacts& facts);
// The same figures as one object, with the options of the run.
nlohmann::ordered_json summary_json(const SummaryFigures& figures, const RunFacts& facts,
                                    const nlohmann::ordered_json& options);

}  // namespace sim::trace
