// The SVG timeline of a window of the run: one lane per task (running,
// ready, blocked), the console's lines, UART0's transmit and receive bursts
// labelled with what they carry, the Wi-Fi module's state, the relay's
// requests with their status, and P0.22, over a time axis. By default the
// window is the first upload cycle: from the console line that follows the
// first receive from the reading queue to the module's close.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/trace/hub.h"
#include "sim/trace/output_file.h"

namespace sim::trace {

struct TimelineConfig {
    std::optional<std::uint64_t> from_ns;  // both or neither: none for the first upload cycle
    std::optional<std::uint64_t> to_ns;
    int module_port = 0;
    int console_port = 3;
    int reset_port = 0;
    int reset_pin = 22;
    std::string relay_host;
};

class Timeline {
public:
    // Opens the file; throws OutputError.
    Timeline(Hub& hub, const std::string& path, TimelineConfig config);
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;
    ~Timeline() = default;

    // Draws what was kept into the file; once, at the end of the run.
    void finish();
    OutputFile& file() { return file_; }

    // What a burst toward the module carries, as its label: "$$$", "join
    // bya", "GET .../stats"; a key is never shown.
    static std::string command_label(std::string_view bytes);

private:
    enum TaskMode { blocked = 0, ready = 1, running = 2 };
    struct Step {
        std::uint64_t t_ns;
        int value;
    };
    struct Burst {
        std::uint64_t from_ns;
        std::uint64_t to_ns;
        std::uint64_t frame_ns;
        std::string bytes;
    };
    struct Span {
        std::uint64_t from_ns;
        std::uint64_t to_ns;
        std::string label;
    };
    struct Request {
        std::uint64_t sent_ns;
        std::uint64_t answered_ns;
        std::string path;
        int status;
        bool answered;
    };
    struct Task {
        std::string name;
        bool ready = false;
        int shown = -1;
        std::vector<Step> steps;
    };

    void before(std::uint64_t t_ns);
    void start(std::uint64_t t_ns);
    Task& task(std::string_view name);
    void show_tasks(std::uint64_t t_ns);
    void frame(std::vector<Burst>& bursts, const UartFrame& e);
    std::string render(std::uint64_t from_ns, std::uint64_t to_ns, const std::string& note) const;

    Hub& hub_;
    TimelineConfig config_;
    OutputFile file_;
    std::vector<Subscription> subscriptions_;

    // What holds now, kept from the start of the run.
    std::vector<Task> tasks_;
    std::string running_;
    int module_state_ = 0;
    int pin_ = -1;  // not driven

    bool recording_ = false;
    bool done_ = false;
    std::uint64_t recording_from_ns_ = 0;
    std::optional<std::uint64_t> from_ns_;
    std::optional<std::uint64_t> to_ns_;
    std::vector<Step> module_steps_;
    std::vector<Step> pin_steps_;
    std::vector<Burst> tx_;
    std::vector<Burst> rx_;
    std::vector<Span> console_;
    std::vector<Request> requests_;
};

}  // namespace sim::trace
