#include "sim/trace/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "sim/trace/svg_writer.h"
#include "sim/world/http_server.h"

namespace sim::trace {

namespace {

constexpr double kWidth = 1800;
constexpr double kLabelWidth = 190;
constexpr double kRightMargin = 40;
constexpr double kTitleHeight = 58;
constexpr double kLaneHeight = 30;
constexpr double kLabelRows = 3;
constexpr double kLabelRowHeight = 13;
constexpr double kAxisHeight = 50;
constexpr double kFont = 12;
constexpr double kSmallFont = 10.5;
constexpr double kCharWidth = 6.2;  // of kSmallFont, for fitting labels
constexpr unsigned kBurstGapFrames = 3;
constexpr std::uint64_t kNsPerMs = 1'000'000;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr double kPadShare = 0.015;  // of the cycle, before and after it
constexpr std::size_t kMaxLabel = 34;
constexpr std::uint64_t kSetRunGapNs = 300'000'000;

constexpr std::array<const char*, 7> kModuleStates{"reset", "ready", "command mode", "data mode", "associated",
                                                   "connected", "closed"};
constexpr std::array<const char*, 7> kModuleColors{"#b0bec5", "#90caf9", "#ffcc80", "#ce93d8", "#a5d6a7", "#66bb6a",
                                                   "#e0e0e0"};

std::string first_line(std::string_view bytes) {
    const auto end = bytes.find_first_of("\r\n");
    std::string line(bytes.substr(0, end));
    std::string printable;
    for (char c : line) printable += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '.' : c;
    if (printable.size() > kMaxLabel) printable = printable.substr(0, kMaxLabel - 3) + "...";
    return printable;
}

// The label of a burst from the module: its first line that says something.
std::string reply_label(std::string_view bytes) {
    while (!bytes.empty()) {
        std::string line = first_line(bytes);
        if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) return line;
        const auto next = bytes.find('\n');
        if (next == std::string_view::npos) break;
        bytes.remove_prefix(next + 1);
    }
    return first_line(bytes);
}

std::string seconds(std::uint64_t ns, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f s", decimals, static_cast<double>(ns) / kNsPerSecond);
    return buf;
}

// Labels placed left to right in the first of a few rows where they fit.
class LabelRows {
public:
    explicit LabelRows(std::size_t rows) : ends_(rows, -1e9) {}
    // The row for a label from x of width w, or -1 when none has room.
    int place(double x, double w) {
        for (std::size_t r = 0; r < ends_.size(); ++r) {
            if (x >= ends_[r] + 4) {
                ends_[r] = x + w;
                return static_cast<int>(r);
            }
        }
        return -1;
    }

private:
    std::vector<double> ends_;
};

}  // namespace

// A command that sets a secret, and the module's echo of it, show without it.
static std::string without_secret(std::string label) {
    for (std::string_view secret : {"set wlan key", "set wlan phrase", "set wlan pass"}) {
        const auto at = label.find(secret);
        if (at != std::string::npos) return label.substr(0, at + secret.size()) + " ...";
    }
    return label;
}

std::string Timeline::command_label(std::string_view bytes) {
    if (bytes.starts_with("$$$")) return "$$$";
    if (bytes.starts_with("GET ") || bytes.starts_with("POST ")) {
        std::string line(bytes.substr(0, bytes.find_first_of("\r\n")));
        const auto query = line.find('?');
        if (query != std::string::npos) line.resize(query);
        const auto version = line.find(" HTTP/");
        if (version != std::string::npos) line.resize(version);
        // The method and the last part of the path: "GET .../stats".
        const auto slash = line.rfind('/');
        const auto space = line.find(' ');
        if (slash != std::string::npos && space != std::string::npos && slash > space + 1)
            line = line.substr(0, space) + " .../" + line.substr(slash + 1);
        return first_line(line);
    }
    return without_secret(first_line(bytes));
}

Timeline::Timeline(Hub& hub, const std::string& path, TimelineConfig config)
    : hub_(hub), config_(std::move(config)), file_("timeline", path) {
    auto& s = subscriptions_;
    s.push_back(hub.subscribe([this](const TaskState& e) {
        before(e.t_ns);
        task(e.task).ready = e.ready;
        show_tasks(e.t_ns);
    }));
    s.push_back(hub.subscribe([this](const TaskSwitch& e) {
        before(e.t_ns);
        task(e.to);
        running_.assign(e.to);
        show_tasks(e.t_ns);
    }));
    s.push_back(hub.subscribe([this](const ModuleStateChange& e) {
        before(e.t_ns);
        module_state_ = static_cast<int>(e.state);
        if (recording_) module_steps_.push_back({e.t_ns, module_state_});
    }));
    s.push_back(hub.subscribe([this](const PinChange& e) {
        if (e.port != config_.reset_port || e.pin != config_.reset_pin) return;
        before(e.t_ns);
        pin_ = e.level ? 1 : 0;
        if (recording_) pin_steps_.push_back({e.t_ns, pin_});
    }));
    s.push_back(hub.subscribe([this](const UartFrame& e) {
        before(e.t_ns);
        if (!recording_ || e.port != config_.module_port) return;
        frame(e.tx ? tx_ : rx_, e);
    }));
    s.push_back(hub.subscribe([this](const ConsoleLine& e) {
        before(e.t_ns);
        if (!recording_) return;
        if (!config_.from_ns && !from_ns_) from_ns_ = e.t_ns;
        console_.push_back({e.t_ns, hub_.now_ns(), first_line(e.text)});
    }));
    s.push_back(hub.subscribe([this](const HttpRequest& e) {
        before(e.t_ns);
        if (recording_ && e.service == config_.relay_host)
            requests_.push_back({e.t_ns, 0, e.record.path, 0, false});
    }));
    s.push_back(hub.subscribe([this](const HttpAnswer& e) {
        before(e.t_ns);
        if (!recording_ || e.service != config_.relay_host) return;
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
            if (it->answered || it->path != e.record.path) continue;
            it->answered = true;
            it->answered_ns = e.t_ns;
            it->status = e.record.status;
            return;
        }
        requests_.push_back({e.t_ns, e.t_ns, e.record.path, e.record.status, true});
    }));
    if (!config_.from_ns) {
        s.push_back(hub.subscribe([this](const QueueChange& e) {
            before(e.t_ns);
            if (e.item_size == 0 || e.op != QueueOp::receive) return;
            if (!recording_) {
                start(e.t_ns);
            } else if (from_ns_ && !to_ns_) {
                to_ns_ = e.t_ns;  // a cycle that never closed the connection ends where the next begins
            }
        }));
        s.push_back(hub.subscribe([this](const ModuleClose& e) {
            before(e.t_ns);
            if (recording_ && from_ns_ && !to_ns_) {
                const std::uint64_t pad = static_cast<std::uint64_t>(static_cast<double>(e.t_ns - *from_ns_) * kPadShare);
                to_ns_ = e.t_ns + pad;
                from_ns_ = std::max(recording_from_ns_, *from_ns_ > pad ? *from_ns_ - pad : 0);
            }
        }));
    } else {
        from_ns_ = config_.from_ns;
        to_ns_ = config_.to_ns;
    }
}

// Every event first: the window opens at its start, and closes past its end.
void Timeline::before(std::uint64_t t_ns) {
    if (!recording_ && config_.from_ns && t_ns >= *config_.from_ns) start(*config_.from_ns);
    if (recording_ && to_ns_ && t_ns > *to_ns_ && !done_) {
        done_ = true;
        recording_ = false;
    }
}

void Timeline::start(std::uint64_t t_ns) {
    if (done_) return;
    recording_ = true;
    recording_from_ns_ = t_ns;
    module_steps_.push_back({t_ns, module_state_});
    pin_steps_.push_back({t_ns, pin_});
    for (Task& t : tasks_) t.shown = -1;
    show_tasks(t_ns);
}

Timeline::Task& Timeline::task(std::string_view name) {
    for (Task& t : tasks_)
        if (t.name == name) return t;
    Task added;
    added.name = std::string(name);
    tasks_.push_back(std::move(added));
    return tasks_.back();
}

void Timeline::show_tasks(std::uint64_t t_ns) {
    if (!recording_) return;
    for (Task& t : tasks_) {
        const int mode = t.name == running_ ? running : t.ready ? ready : blocked;
        if (mode == t.shown) continue;
        t.shown = mode;
        t.steps.push_back({t_ns, mode});
    }
}

void Timeline::frame(std::vector<Burst>& bursts, const UartFrame& e) {
    const std::uint64_t length = e.t_ns - e.start_ns;
    if (!bursts.empty() && e.start_ns <= bursts.back().to_ns + kBurstGapFrames * bursts.back().frame_ns) {
        bursts.back().to_ns = e.t_ns;
        bursts.back().bytes.push_back(static_cast<char>(e.byte));
        return;
    }
    bursts.push_back({e.start_ns, e.t_ns, length, std::string(1, static_cast<char>(e.byte))});
}

void Timeline::finish() {
    std::uint64_t from = from_ns_.value_or(recording_from_ns_);
    std::uint64_t to = to_ns_ ? std::min(*to_ns_, hub_.now_ns()) : hub_.now_ns();
    std::string note;
    if (!recording_ && !done_) {
        note = config_.from_ns ? "the run ended before the window" : "no reading was taken from the queue: no upload cycle";
        from = to > kNsPerSecond ? to - kNsPerSecond : 0;
    } else if (!to_ns_ || *to_ns_ > hub_.now_ns()) {
        note = config_.from_ns ? "" : "the run ended before the module closed";
    }
    if (to <= from) to = from + kNsPerMs;
    file_.write(render(from, to, note));
    subscriptions_.clear();
}

std::string Timeline::render(std::uint64_t from, std::uint64_t to, const std::string& note) const {
    const double plot = kWidth - kLabelWidth - kRightMargin;
    const double span = static_cast<double>(to - from);
    auto x = [&](std::uint64_t t) {
        const double c = std::clamp(static_cast<double>(t) - static_cast<double>(from), 0.0, span);
        return kLabelWidth + c / span * plot;
    };
    const double label_band = kLabelRows * kLabelRowHeight;
    const std::size_t plain_lanes = tasks_.size() + 2;  // tasks, module state, P0.22
    const std::size_t labelled_lanes = 4;               // console, UART0 TX, UART0 RX, relay
    const double height = kTitleHeight + static_cast<double>(plain_lanes) * kLaneHeight +
                          static_cast<double>(labelled_lanes) * (kLaneHeight + label_band) + kAxisHeight;

    const std::string title = config_.from_ns ? "Nerifon buoy, " + seconds(from, 3) + " to " + seconds(to, 3)
                                              : "Nerifon buoy: the first upload cycle";
    SvgWriter svg(kWidth, height, title);
    svg.text(12, 22, title, 16, SvgWriter::Anchor::start, "#111", true);
    std::string sub = "virtual time since reset, " + seconds(from, 3) + " to " + seconds(to, 3) +
                      "; tasks: running (green), ready (amber), blocked (grey line)";
    if (!note.empty()) sub += "; " + note;
    svg.text(12, 42, sub, kFont, SvgWriter::Anchor::start, "#444");

    // Time axis: about ten ticks of 1, 2 or 5 times a power of ten.
    const double raw = span / 10.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step / kNsPerSecond))));
    const double axis_y = height - kAxisHeight + 8;
    svg.group("axis");
    svg.line(kLabelWidth, axis_y, kLabelWidth + plot, axis_y, "#555");
    // The ticks of the axis, a few dozen at most: a step in ns as the axis has it.
    // NOLINTNEXTLINE(cert-flp30-c)
    for (double t = std::ceil(static_cast<double>(from) / step) * step; t <= static_cast<double>(to); t += step) {
        const double tx = x(static_cast<std::uint64_t>(t));
        svg.line(tx, kTitleHeight - 4, tx, axis_y, "#eeeeee");
        svg.line(tx, axis_y, tx, axis_y + 6, "#555");
        svg.text(tx, axis_y + 20, seconds(static_cast<std::uint64_t>(t), decimals), kFont, SvgWriter::Anchor::middle);
    }
    svg.end_group();

    double y = kTitleHeight;
    auto lane_label = [&](const std::string& name, double bar_y) {
        svg.text(kLabelWidth - 8, bar_y + 4, name, kFont, SvgWriter::Anchor::end, "#111");
    };
    // Value steps as segments up to the next step or the end.
    auto segments = [&](const std::vector<Step>& steps, auto draw) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::uint64_t a = std::max(steps[i].t_ns, from);
            const std::uint64_t b = i + 1 < steps.size() ? std::min(steps[i + 1].t_ns, to) : to;
            if (b > a || (b == a && i + 1 == steps.size())) draw(a, b, steps[i].value);
        }
    };

    for (const Task& t : tasks_) {
        svg.group("lane-task-" + t.name);
        const double mid = y + kLaneHeight / 2;
        lane_label("task " + t.name, mid);
        svg.line(kLabelWidth, mid, kLabelWidth + plot, mid, "#c8c8c8");
        segments(t.steps, [&](std::uint64_t a, std::uint64_t b, int mode) {
            if (mode == blocked) return;
            const double w = std::max(x(b) - x(a), 0.8);
            if (mode == running)
                svg.rect(x(a), mid - 8, w, 16, "#2e7d32", t.name + " running " + seconds(a, 6) + " to " + seconds(b, 6));
            else
                svg.rect(x(a), mid - 5, w, 10, "#f9a825", t.name + " ready " + seconds(a, 6) + " to " + seconds(b, 6));
        });
        svg.end_group();
        y += kLaneHeight;
    }

    // A lane of bars with their labels in rows above them.
    auto labelled = [&](const std::string& id, const std::string& name, const char* color, auto items) {
        svg.group(id);
        const double bar_y = y + label_band + 6;
        lane_label(name, bar_y + 6);
        svg.line(kLabelWidth, bar_y + 6, kLabelWidth + plot, bar_y + 6, "#e4e4e4");
        LabelRows rows(static_cast<std::size_t>(kLabelRows));
        items([&](std::uint64_t a, std::uint64_t b, const std::string& label, const std::string& tooltip) {
            if (b < from || a > to) return;
            const double xa = x(a);
            const double w = std::max(x(b) - xa, 1.2);
            svg.rect(xa, bar_y, w, 12, color, tooltip);
            if (label.empty()) return;
            const double lw = static_cast<double>(label.size()) * kCharWidth;
            // A label that would run past the plot ends at its edge.
            const double lx = std::min(xa, kLabelWidth + plot - lw);
            const int row = rows.place(lx, lw);
            if (row < 0) return;
            const double ly = bar_y - 4 - (kLabelRows - 1 - row) * kLabelRowHeight;
            svg.line(xa, ly + 2, xa, bar_y, "#bbbbbb", 0.6);
            svg.text(lx + 1, ly, label, kSmallFont, SvgWriter::Anchor::start, "#222");
        });
        svg.end_group();
        y += kLaneHeight + label_band;
    };

    labelled("lane-console", "console (UART3)", "#6a1b9a", [&](auto draw) {
        for (const Span& s : console_) draw(s.from_ns, s.to_ns, s.label, s.label);
    });
    // A run of "set" lines shares one label, so the commands around it keep theirs.
    auto bursts = [&](const std::vector<Burst>& list, auto label_of) {
        return [&list, label_of](auto draw) {
            std::size_t i = 0;
            while (i < list.size()) {
                const std::string label = label_of(list[i].bytes);
                std::size_t j = i + 1;
                if (label.starts_with("set "))
                    while (j < list.size() && label_of(list[j].bytes).starts_with("set ") &&
                           list[j].from_ns - list[j - 1].to_ns < kSetRunGapNs)
                        ++j;
                const std::string shown = j - i > 1 ? label + " ... (" + std::to_string(j - i) + " set lines)" : label;
                for (std::size_t k = i; k < j; ++k) {
                    const std::string own = label_of(list[k].bytes);
                    draw(list[k].from_ns, list[k].to_ns, k == i ? shown : std::string(),
                         own + " (" + std::to_string(list[k].bytes.size()) + " bytes)");
                }
                i = j;
            }
        };
    };
    labelled("lane-uart0-tx", "UART0 transmit", "#1565c0",
             bursts(tx_, [](std::string_view b) { return command_label(b); }));
    labelled("lane-uart0-rx", "UART0 receive", "#ef6c00",
             bursts(rx_, [](std::string_view b) { return without_secret(reply_label(b)); }));

    svg.group("lane-module");
    {
        const double mid = y + kLaneHeight / 2;
        lane_label("Wi-Fi module", mid);
        segments(module_steps_, [&](std::uint64_t a, std::uint64_t b, int state) {
            const std::size_t s = static_cast<std::size_t>(std::clamp(state, 0, static_cast<int>(kModuleStates.size()) - 1));
            const double w = std::max(x(b) - x(a), 0.8);
            svg.rect(x(a), mid - 9, w, 18, kModuleColors[s], std::string(kModuleStates[s]) + " from " + seconds(a, 6));
            const std::string name = kModuleStates[s];
            if (w > static_cast<double>(name.size()) * kCharWidth + 6)
                svg.text(x(a) + 3, mid + 4, name, kSmallFont, SvgWriter::Anchor::start, "#222");
        });
    }
    svg.end_group();
    y += kLaneHeight;

    labelled("lane-relay", "relay requests", "#00838f", [&](auto draw) {
        for (const Request& r : requests_) {
            const std::string status = r.answered ? (r.status == 0 ? "lost" : std::to_string(r.status)) : "no answer";
            const std::string label = "GET " + r.path + ": " + status;
            draw(r.sent_ns, r.answered ? r.answered_ns : r.sent_ns, label, label);
        }
    });

    svg.group("lane-p0-22");
    {
        const double mid = y + kLaneHeight / 2;
        lane_label("P0." + std::to_string(config_.reset_pin) + " (module reset)", mid);
        std::vector<std::pair<double, double>> points;
        const double high = mid - 8;
        const double low = mid + 8;
        segments(pin_steps_, [&](std::uint64_t a, std::uint64_t b, int level) {
            const double ly = level < 0 ? mid : level > 0 ? high : low;
            points.emplace_back(x(a), ly);
            points.emplace_back(x(b), ly);
        });
        if (!points.empty()) svg.polyline(points, "#c62828", 1.6);
        svg.text(kLabelWidth + plot + 4, high + 4, "1", kSmallFont);
        svg.text(kLabelWidth + plot + 4, low + 4, "0", kSmallFont);
    }
    svg.end_group();
    return svg.finish();
}

}  // namespace sim::trace
