/*
 * Collects functions, frame sizes and calls by assembler name, then finds the call path from a
 * root that needs the most stack. Callers first fill the graph through set_frame() and the add
 * functions, in any order, since each creates the entries it needs. analyse() then walks it depth
 * first without changing it, and notes beside the worst path whatever makes its figure uncertain,
 * such as recursion or a missing frame.
 */
#include "call_graph.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace stack_report {

Function& CallGraph::function(const std::string& name) {
    auto [it, inserted] = functions_.try_emplace(name);
    if (inserted) it->second.name = name;
    return it->second;
}

const Function* CallGraph::find(const std::string& name) const {
    const auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

// Measured figures outrank the table, and the larger measured one stays. With 24 from the compiler
// and 40 from the image the frame is 40, and a later table figure of 64 is ignored. A table figure
// that came first is replaced even by a smaller measured one.
void CallGraph::set_frame(const std::string& name, std::uint32_t bytes, FrameSource source) {
    Function& f = function(name);
    if (source == FrameSource::table) {
        if (f.source == FrameSource::none) {
            f.frame = bytes;
            f.source = source;
        }
        return;
    }
    if (f.source == FrameSource::none || f.source == FrameSource::table || bytes > f.frame) {
        f.frame = bytes;
        f.source = source;
    }
}

void CallGraph::add_call(const std::string& caller, const std::string& callee) {
    function(caller).callees.insert(callee);
    // Registers the callee too, so a function that is only ever called still has an entry, with
    // source none until a frame is set.
    function(callee);
}

void CallGraph::add_indirect_call(const std::string& caller) { function(caller).indirect = true; }

// An exact assembler name wins. Otherwise the first entry in name order with that plain name is
// taken, so overloads need the mangled name to be told apart.
std::optional<std::string> CallGraph::resolve(const std::string& name) const {
    if (functions_.count(name) != 0) return name;
    for (const auto& [mangled, f] : functions_) {
        if (plain_name(mangled) == name) return mangled;
    }
    return std::nullopt;
}

namespace {

// Depth-first search; a call back into a function still on the path is a
// cycle, recorded and counted once.
class Walker {
public:
    Walker(const CallGraph& graph, Analysis& out) : graph_(graph), out_(out) {}

    Path deepest(const std::string& name) {
        // A finished function is not walked again, which keeps callees shared by many callers from
        // multiplying the work.
        if (const auto it = done_.find(name); it != done_.end()) return it->second;
        const Function* f = graph_.find(name);
        Path best;
        best.functions.push_back(name);
        if (f == nullptr || f->source == FrameSource::none) out_.unknown.insert(name);
        if (f == nullptr) return best;
        if (f->indirect) out_.indirect.insert(name);
        if (f->dynamic) out_.dynamic.insert(name);

        on_path_.push_back(name);
        Path below;
        for (const auto& callee : f->callees) {
            // The part of the path from the callee onwards is the cycle; a function calling itself
            // gives a cycle of one. The call is then skipped, which ends the recursion, so it adds
            // no bytes.
            const auto at = std::find(on_path_.begin(), on_path_.end(), callee);
            if (at != on_path_.end()) {
                record_cycle(std::vector<std::string>(at, on_path_.end()));
                continue;
            }
            Path p = deepest(callee);
            // The empty test lets a first callee of zero bytes still appear in the path. On a tie
            // the earlier name stays.
            if (p.bytes > below.bytes || below.functions.empty()) below = std::move(p);
        }
        on_path_.pop_back();

        // A frame of 16 over callees needing 40 and 24 gives 56, as only one callee is on the
        // stack at a time.
        best.bytes = f->frame + below.bytes;
        best.functions.insert(best.functions.end(), below.functions.begin(), below.functions.end());
        done_.emplace(name, best);
        return best;
    }

private:
    void record_cycle(std::vector<std::string> cycle) {
        // Rotating the smallest name to the front gives one form to a loop entered at different
        // points: c, a, b and b, c, a both become a, b, c.
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
        if (std::find(out_.cycles.begin(), out_.cycles.end(), cycle) == out_.cycles.end()) {
            out_.cycles.push_back(std::move(cycle));
        }
    }

    const CallGraph& graph_;
    Analysis& out_;
    std::vector<std::string> on_path_;
    std::map<std::string, Path> done_;
};

}  // namespace

Analysis CallGraph::analyse(const std::string& root) const {
    Analysis result;
    Walker walker(*this, result);
    result.worst = walker.deepest(root);
    return result;
}

std::string demangled(const std::string& name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

std::string plain_name(const std::string& name) {
    std::string text = demangled(name);
    // The clone suffix goes first, because the parameter list is only recognised at the very end
    // of the text.
    if (const auto clone = text.find(" [clone"); clone != std::string::npos) text.erase(clone);
    if (!text.empty() && text.back() == ')') {
        int depth = 0;
        // Scanning back with a depth count finds the bracket that opens the last list, even when a
        // parameter holds brackets itself: f(void (*)(int)) becomes f.
        for (std::size_t i = text.size(); i-- > 0;) {
            if (text[i] == ')') ++depth;
            if (text[i] == '(' && --depth == 0) {
                text.erase(i);
                break;
            }
        }
    }
    const auto scope = text.rfind("::");
    return scope == std::string::npos ? text : text.substr(scope + 2);
}

}  // namespace stack_report
