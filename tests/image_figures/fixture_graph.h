// Call graphs read from the fixture reports.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "call_graph.h"
#include "gcc_reports.h"
#include "library_table.h"

namespace stack_report::test {

inline std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(FIGURES_FIXTURES) / name; }

inline CallGraph graph_of(const std::string& folder) {
    CallGraph graph;
    read_compiler_reports({fixture(folder)}, graph);
    return graph;
}

inline void apply_fixture_table(CallGraph& graph) {
    std::ifstream in(fixture("library_table.txt"));
    apply_library_table(read_library_table(in), graph);
}

}  // namespace stack_report::test
