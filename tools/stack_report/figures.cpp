#include "figures.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "sim/parse/number.h"

namespace stack_report {

namespace {

constexpr std::uint32_t kKiB = 1024;
constexpr std::size_t kCallsShown = 5;

RootFigure analyse_root(const CallGraph& graph, const std::string& name) {
    const std::string root = graph.resolve(name).value_or(name);
    return {root, graph.analyse(root)};
}

// A thread's entry function must be there: without it its figure means nothing.
RootFigure analyse_entry(const CallGraph& graph, const std::string& name) {
    if (!graph.resolve(name)) throw std::runtime_error("entry function " + name + " is not in the call graph");
    return analyse_root(graph, name);
}

// The deepest handler of one priority level.
std::optional<RootFigure> deepest_handler(const CallGraph& graph, const std::vector<std::string>& level) {
    std::optional<RootFigure> best;
    for (const auto& handler : level) {
        RootFigure f = analyse_root(graph, handler);
        if (!best || f.analysis.worst.bytes > best->analysis.worst.bytes) best = std::move(f);
    }
    return best;
}

std::string source_note(const Function* f) {
    if (f == nullptr || f->source == FrameSource::none) return " (no figure)";
    if (f->source == FrameSource::image) return " (image)";
    if (f->source == FrameSource::table) return " (table)";
    return {};
}

std::string goal_verdict(std::uint32_t value, const std::optional<Goal>& goal) {
    if (!goal) return {};
    std::ostringstream out;
    out << "   goal <= " << goal->text << " (" << goal->bytes << "): " << (value <= goal->bytes ? "met" : "MISSED");
    return out.str();
}

void format_path(std::ostream& out, const CallGraph& graph, const RootFigure& figure) {
    out << "      path:";
    for (const auto& name : figure.analysis.worst.functions) {
        const Function* f = graph.find(name);
        out << "\n        " << plain_name(name) << " " << (f ? f->frame : 0) << source_note(f);
    }
    out << "\n";
    const Analysis& a = figure.analysis;
    for (const auto& cycle : a.cycles) {
        out << "      RECURSION, counted once:";
        for (const auto& name : cycle) out << " " << plain_name(name) << " ->";
        out << " " << plain_name(cycle.front()) << "\n";
    }
    auto list = [&](const char* what, const std::set<std::string>& names) {
        if (names.empty()) return;
        out << "      " << what << ":";
        for (const auto& name : names) out << " " << plain_name(name);
        out << "\n";
    };
    list("INDIRECT CALLS, targets unknown and not counted", a.indirect);
    list("NO FIGURE, counted as 0", a.unknown);
    list("RUN-TIME SIZED FRAMES", a.dynamic);
}

std::string bound_note(const Analysis& a) { return a.bounded() ? "" : "  (not a proven bound, see below)"; }

void format_main_stack(std::ostream& out, const Figures& fig, const CallGraph& graph);

}  // namespace

Goal parse_goal(const std::string& text) {
    const bool kib = text.ends_with("KiB");
    const auto value = sim::parse::decimal(std::string_view(text).substr(0, text.size() - (kib ? 3 : 0)));
    if (!value || *value < 0) throw std::invalid_argument("not a size: " + text);
    const double bytes = kib ? *value * kKiB : *value;
    return {static_cast<std::uint32_t>(std::floor(bytes + 1e-9)), text};
}

Figures compute_figures(const CallGraph& graph, const Settings& settings, const std::optional<ImageSize>& size,
                        const std::optional<HeapRecords>& records) {
    Figures fig;
    fig.size = size;
    fig.ram_bytes = settings.ram_bytes;
    fig.flash_goal = settings.flash_goal;
    fig.records = records;

    const bool with_idle = records && !settings.idle_root.empty();
    const std::uint32_t idle_stack = records ? records->idle_stack_words * records->stack_word : 0;
    if (records) {
        StartupObjects objects;
        objects.mutexes = settings.mutexes;
        objects.queues = settings.queues;
        for (const auto& t : settings.tasks) objects.tasks.push_back({plain_name(t.root), t.stack_bytes});
        if (with_idle) objects.tasks.push_back({plain_name(settings.idle_root), idle_stack});
        fig.heap = startup_heap(*records, objects);
    }

    auto add_task = [&](const std::string& root, std::uint32_t stack, const std::optional<Goal>& goal) {
        TaskFigure t;
        t.path = analyse_entry(graph, root);
        t.total = t.path.analysis.worst.bytes + kContextSwitchBytes;
        t.stack_bytes = stack;
        t.goal = goal;
        if (const Function* f = graph.find(t.path.root)) {
            for (const auto& callee : f->callees) {
                if (callee == t.path.root) continue;
                const std::uint32_t below = graph.analyse(callee).worst.bytes;
                t.by_call.emplace_back(callee, f->frame + below + kContextSwitchBytes);
            }
            std::stable_sort(t.by_call.begin(), t.by_call.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
        }
        fig.tasks.push_back(std::move(t));
    };
    for (const auto& t : settings.tasks) add_task(t.root, t.stack_bytes, t.goal);
    if (with_idle) add_task(settings.idle_root, idle_stack, std::nullopt);

    if (settings.main_root.empty()) return fig;
    MainStackFigure& m = fig.main_stack.emplace();
    m.startup = analyse_entry(graph, settings.main_root);
    m.startup_total = m.startup.analysis.worst.bytes;
    if (!settings.handler_levels.empty()) {
        m.startup_interrupt = deepest_handler(graph, settings.handler_levels.back());
        if (m.startup_interrupt) m.startup_total += kExceptionFrameBytes + m.startup_interrupt->analysis.worst.bytes;
    }
    for (const auto& level : settings.handler_levels) {
        auto h = deepest_handler(graph, level);
        if (!h) continue;
        if (!m.handler_chain.empty()) m.handler_total += kExceptionFrameBytes;
        m.handler_total += h->analysis.worst.bytes;
        m.handler_chain.push_back(std::move(*h));
    }
    return fig;
}

std::string format_figures(const Figures& fig, const CallGraph& graph) {
    std::ostringstream out;
    if (!fig.title.empty()) out << fig.title << "\n";
    if (fig.size || fig.records) out << "Memory\n";
    if (fig.size) {
        const ImageSize& s = *fig.size;
        out << "  flash used   " << s.flash() << " bytes (text " << s.text << " + data " << s.data << ")"
            << goal_verdict(s.flash(), fig.flash_goal) << "\n";
        out << "  RAM static   " << s.ram() << " bytes (data " << s.data << " + bss " << s.bss << ") of "
            << fig.ram_bytes << "; " << (fig.ram_bytes > s.ram() ? fig.ram_bytes - s.ram() : 0)
            << " above it for the main stack\n";
    }
    if (fig.records) {
        const HeapRecords& r = *fig.records;
        std::uint32_t taken = 0;
        for (const auto& h : fig.heap) taken += h.taken;
        out << "  kernel heap  " << taken << " of " << r.heap_size << " bytes taken at start-up, "
            << (r.heap_size > taken ? r.heap_size - taken : 0) << " free (task record " << r.task_record
            << ", queue record " << r.queue_record << ", block header " << r.block_header << ", alignment "
            << r.alignment << ")\n";
        for (const auto& h : fig.heap) {
            out << "      " << h.what << ": " << h.requested << " -> " << h.taken << "\n";
        }
    }

    out << "Worst-case stacks (bytes; tasks include the " << kContextSwitchBytes << "-byte context switch)\n";
    for (const auto& t : fig.tasks) {
        const auto& a = t.path.analysis;
        out << "  " << plain_name(t.path.root) << "  " << t.total << " of " << t.stack_bytes << ", margin "
            << (static_cast<long>(t.stack_bytes) - static_cast<long>(t.total)) << goal_verdict(t.total, t.goal)
            << bound_note(a) << "\n";
        format_path(out, graph, t.path);
        if (t.by_call.size() > 1) {
            out << "      through each call:";
            const std::size_t shown = std::min<std::size_t>(t.by_call.size(), kCallsShown);
            for (std::size_t i = 0; i < shown; ++i) {
                out << " " << plain_name(t.by_call[i].first) << " " << t.by_call[i].second << ";";
            }
            out << "\n";
        }
    }

    if (fig.main_stack) format_main_stack(out, fig, graph);

    if (!fig.resolved_indirect.empty()) {
        out << "Indirect calls resolved from the library table:";
        for (const auto& r : fig.resolved_indirect) out << " " << r << ";";
        out << "\n";
    }
    return out.str();
}

namespace {

void format_main_stack(std::ostream& out, const Figures& fig, const CallGraph& graph) {
    const MainStackFigure& m = *fig.main_stack;
    out << "  main stack  " << m.worst();
    if (fig.size && fig.ram_bytes > fig.size->ram()) {
        out << " of " << fig.ram_bytes - fig.size->ram() << " above the static data";
    }
    bool bounded = m.startup.analysis.bounded();
    for (const auto& h : m.handler_chain) bounded = bounded && h.analysis.bounded();
    out << (bounded ? "" : "  (not a proven bound, see below)") << "\n";
    out << "    start-up " << m.startup_total << ": " << plain_name(m.startup.root) << " path "
        << m.startup.analysis.worst.bytes;
    if (m.startup_interrupt) {
        out << " + frame " << kExceptionFrameBytes << " + " << plain_name(m.startup_interrupt->root) << " "
            << m.startup_interrupt->analysis.worst.bytes;
    }
    out << "\n";
    format_path(out, graph, m.startup);
    out << "    interrupts " << m.handler_total << ":";
    for (std::size_t i = 0; i < m.handler_chain.size(); ++i) {
        if (i != 0) out << " + frame " << kExceptionFrameBytes << " +";
        out << " " << plain_name(m.handler_chain[i].root) << " " << m.handler_chain[i].analysis.worst.bytes;
    }
    out << "\n";
    for (const auto& h : m.handler_chain) format_path(out, graph, h);
}

}  // namespace

}  // namespace stack_report
