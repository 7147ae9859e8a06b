// The figures of one image: memory use and the worst-case stack of every
// thread of execution, with the goals they are held against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call_graph.h"
#include "memory_figures.h"

namespace stack_report {

// Registers r0-r3, r12, lr, pc and xPSR stacked by the core on exception
// entry, plus the word it may add to keep the stack 8-byte aligned.
constexpr std::uint32_t kExceptionFrameBytes = 8 * 4 + 4;
// What a context switch leaves on a task's stack: the core's frame and r4-r11.
constexpr std::uint32_t kContextSwitchBytes = 16 * 4;

struct Goal {
    std::uint32_t bytes = 0;
    std::string text;  // as written: "1.7KiB"
};
// "1200", "1.2KiB", "20KiB"; KiB figures round down to whole bytes.
Goal parse_goal(const std::string& text);

struct TaskSettings {
    std::string root;
    std::uint32_t stack_bytes = 0;
    std::optional<Goal> goal;
};

struct Settings {
    std::vector<TaskSettings> tasks;
    std::string idle_root;  // its stack comes from the kernel's records
    std::string main_root;
    // Interrupt handlers by priority level, lowest priority first; handlers of
    // one level never nest in each other. Only the last level can interrupt
    // the start-up, which runs with the kernel's mask raised.
    std::vector<std::vector<std::string>> handler_levels;
    std::uint32_t ram_bytes = 0;
    std::optional<Goal> flash_goal;
    std::vector<std::string> mutexes;
    std::vector<StartupObjects::Queue> queues;
};

struct RootFigure {
    std::string root;  // as resolved in the graph
    Analysis analysis;
};

struct TaskFigure {
    RootFigure path;
    std::uint32_t total = 0;  // path and context switch
    std::uint32_t stack_bytes = 0;
    std::optional<Goal> goal;
    // The task's figure through each function it calls, deepest first.
    std::vector<std::pair<std::string, std::uint32_t>> by_call;
};

struct MainStackFigure {
    RootFigure startup;
    std::optional<RootFigure> startup_interrupt;
    std::uint32_t startup_total = 0;
    std::vector<RootFigure> handler_chain;  // the deepest handler of each level
    std::uint32_t handler_total = 0;
    std::uint32_t worst() const { return startup_total > handler_total ? startup_total : handler_total; }
};

struct Figures {
    std::string title;
    std::optional<ImageSize> size;
    std::uint32_t ram_bytes = 0;
    std::optional<Goal> flash_goal;
    std::optional<HeapRecords> records;
    std::vector<HeapObject> heap;
    std::vector<TaskFigure> tasks;  // the idle task last
    std::optional<MainStackFigure> main_stack;  // when a main entry is given
    std::vector<std::string> resolved_indirect;
};

// Memory figures need the size report and the kernel's records; without
// the records the idle task is left out. Throws std::runtime_error when the
// entry function of a task or of the main stack is not in the graph; a
// missing interrupt handler is reported as a function without a figure.
Figures compute_figures(const CallGraph& graph, const Settings& settings, const std::optional<ImageSize>& size,
                        const std::optional<HeapRecords>& records);

std::string format_figures(const Figures& figures, const CallGraph& graph);

}  // namespace stack_report
