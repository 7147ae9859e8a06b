// What only the running image can show: real stack depths, the kernel heap,
// instructions and sleep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::image {

struct TaskStackFigure {
    std::string task;           // the task's function
    std::uint32_t stack_bytes;  // from its lowest word to where it started
    std::uint32_t used_bytes;   // deepest use: the paint overwritten from the top
};

struct ImageFigures {
    std::vector<TaskStackFigure> tasks;  // in the order they first ran
    // The main stack: deepest use since reset, and the room above the static data.
    std::optional<std::uint32_t> main_stack_used;
    std::optional<std::uint32_t> main_stack_room;
    std::optional<std::uint32_t> heap_used;  // kernel heap given out
    std::optional<std::uint32_t> heap_size;
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;            // since reset
    std::uint64_t sleep_cycles = 0;      // in WFI
    std::uint64_t polling_cycles = 0;    // polling loops passed over at their busy-wait hint
    std::uint64_t exceptions = 0;

    double sleep_fraction() const { return cycles == 0 ? 0.0 : static_cast<double>(sleep_cycles) / static_cast<double>(cycles); }
};

}  // namespace sim::image
