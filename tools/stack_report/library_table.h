// Figures of C library and compiler run-time functions that come without
// compiler reports, and the known targets of their indirect calls.
//
// Lines: "frame NAME BYTES" (the function's whole depth, callees included),
// "indirect CALLER TARGET...", blank lines and "#" comments.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "call_graph.h"

namespace stack_report {

struct LibraryTable {
    std::map<std::string, std::uint32_t> frames;
    std::map<std::string, std::vector<std::string>> indirect_targets;
};

LibraryTable read_library_table(std::istream& in);

// Fills functions that have no figure yet and resolves the listed indirect
// calls; returns "caller -> target" for each resolved call.
std::vector<std::string> apply_library_table(const LibraryTable& table, CallGraph& graph);

}  // namespace stack_report
