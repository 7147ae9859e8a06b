// The firmware's call graph with the stack frame of every function, and the
// deepest path from a root.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stack_report {

// Where a function's frame size came from.
enum class FrameSource { none, compiler, image, table };

struct Function {
    std::string name;  // the assembler (mangled) name
    std::uint32_t frame = 0;
    FrameSource source = FrameSource::none;
    bool dynamic = false;   // the frame depends on run-time values
    bool indirect = false;  // calls through a pointer whose targets are unknown
    std::set<std::string> callees;
};

struct Path {
    std::uint32_t bytes = 0;
    std::vector<std::string> functions;  // root first
};

struct Analysis {
    Path worst;
    std::vector<std::vector<std::string>> cycles;  // each once, from its smallest name
    std::set<std::string> indirect;  // reachable functions with unresolved indirect calls
    std::set<std::string> unknown;   // reachable functions without any frame figure
    std::set<std::string> dynamic;   // reachable functions with a run-time sized frame
    bool bounded() const { return cycles.empty() && indirect.empty() && unknown.empty() && dynamic.empty(); }
};

class CallGraph {
public:
    Function& function(const std::string& name);
    const Function* find(const std::string& name) const;

    // The compiler's and the image's figures of one function may differ (an
    // inline assembly prologue the compiler does not count): the larger holds.
    // A table figure only fills a function that has neither.
    void set_frame(const std::string& name, std::uint32_t bytes, FrameSource source);
    void add_call(const std::string& caller, const std::string& callee);
    void add_indirect_call(const std::string& caller);

    // A root by its assembler name or by its plain source name.
    std::optional<std::string> resolve(const std::string& name) const;

    Analysis analyse(const std::string& root) const;

    const std::map<std::string, Function>& functions() const { return functions_; }

private:
    std::map<std::string, Function> functions_;
};

// "vRunReadSensors(void*)" for "_Z15vRunReadSensorsPv"; C names unchanged.
std::string demangled(const std::string& name);
// The unqualified name without parameters: "prvIdleTask".
std::string plain_name(const std::string& name);

}  // namespace stack_report
