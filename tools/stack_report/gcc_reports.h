// The compiler's per-object reports: stack usage (.su) and call graph (.ci,
// VCG text) of -fstack-usage -fcallgraph-info=su.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "call_graph.h"

namespace stack_report {

struct StackUsage {
    std::uint32_t bytes = 0;
    bool dynamic = false;
};

// Keyed by "file:line:column:name": template instances share a location.
using StackUsageTable = std::map<std::string, StackUsage>;

void read_stack_usage(std::istream& in, StackUsageTable& table);

// Adds the nodes and edges of one .ci file; a defined function takes its
// frame from the .su entry at its location, else from the node's label.
void read_call_graph(std::istream& in, const StackUsageTable& usage, CallGraph& graph);

// Every .su, then every .ci file below the given folders.
struct CompilerReports {
    std::size_t su_files = 0;
    std::size_t ci_files = 0;
};
CompilerReports read_compiler_reports(const std::vector<std::filesystem::path>& folders, CallGraph& graph);

}  // namespace stack_report
