#include "library_table.h"

#include <sstream>
#include <stdexcept>

namespace stack_report {

LibraryTable read_library_table(std::istream& in) {
    LibraryTable table;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream words(line.substr(0, line.find('#')));
        std::string kind;
        if (!(words >> kind)) continue;
        std::string name;
        if (!(words >> name)) throw std::runtime_error("library table line " + std::to_string(number) + ": no name");
        if (kind == "frame") {
            std::uint32_t bytes = 0;
            if (!(words >> bytes)) {
                throw std::runtime_error("library table line " + std::to_string(number) + ": no byte count");
            }
            table.frames[name] = bytes;
        } else if (kind == "indirect") {
            auto& targets = table.indirect_targets[name];
            for (std::string t; words >> t;) targets.push_back(t);
        } else {
            throw std::runtime_error("library table line " + std::to_string(number) + ": unknown kind " + kind);
        }
    }
    return table;
}

std::vector<std::string> apply_library_table(const LibraryTable& table, CallGraph& graph) {
    for (const auto& [name, bytes] : table.frames) {
        if (graph.find(name) != nullptr) graph.set_frame(name, bytes, FrameSource::table);
    }
    std::vector<std::string> resolved;
    for (const auto& [caller, targets] : table.indirect_targets) {
        const Function* f = graph.find(caller);
        if (f == nullptr || !f->indirect) continue;
        graph.function(caller).indirect = false;
        if (targets.empty()) resolved.push_back(caller + " -> (none)");
        for (const auto& target : targets) {
            graph.add_call(caller, target);
            if (const auto it = table.frames.find(target); it != table.frames.end()) {
                graph.set_frame(target, it->second, FrameSource::table);
            }
            resolved.push_back(caller + " -> " + target);
        }
    }
    return resolved;
}

}  // namespace stack_report
