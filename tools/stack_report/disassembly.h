// Frames and calls of every function of the linked image, read from the
// listing of `arm-none-eabi-objdump -d --no-show-raw-insn` (Thumb-2).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <set>
#include <string>

#include "call_graph.h"

namespace stack_report {

struct ImageFunction {
    // Sum of every stack pointer decrement in the function: an upper bound
    // of its frame whatever path runs through it.
    std::uint32_t frame = 0;
    bool dynamic = false;   // sp lowered by a register amount
    bool indirect = false;  // blx or bx through a register other than lr
    std::set<std::string> callees;  // bl targets and branches to other functions
};

std::map<std::string, ImageFunction> read_disassembly(std::istream& in);

void add_image(const std::map<std::string, ImageFunction>& image, CallGraph& graph);

}  // namespace stack_report
