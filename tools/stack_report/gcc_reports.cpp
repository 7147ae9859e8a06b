#include "gcc_reports.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "report_number.h"

namespace stack_report {

namespace {

// The callee name GCC gives a call through a pointer.
constexpr const char* kIndirectCallee = "__indirect_call";

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The value of `key: "..."` in a VCG line, with its escapes undone.
std::optional<std::string> field(const std::string& line, const std::string& key) {
    const std::string marker = key + ": \"";
    auto pos = line.find(marker);
    if (pos == std::string::npos) return std::nullopt;
    std::string value;
    for (pos += marker.size(); pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') return value;
        if (c == '\\' && pos + 1 < line.size()) {
            const char e = line[++pos];
            value += e == 'n' ? '\n' : e;
        } else {
            value += c;
        }
    }
    throw std::runtime_error("unterminated string in call graph line: " + line);
}

// GCC names a file-local function "file:name"; the image names it "name".
std::string symbol(const std::string& title) {
    const auto colon = title.rfind(':');
    return colon == std::string::npos ? title : title.substr(colon + 1);
}

std::vector<std::string> label_lines(const std::string& label) {
    std::vector<std::string> lines;
    std::istringstream in(label);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void read_node(const std::string& line, const StackUsageTable& usage, CallGraph& graph) {
    const auto found = field(line, "title");
    if (!found) throw std::runtime_error("call graph node without title: " + line);
    if (*found == kIndirectCallee) return;
    const std::string title = symbol(*found);
    Function& f = graph.function(title);
    const auto label = field(line, "label");
    if (!label || line.find("shape") != std::string::npos) return;  // declared only
    const auto lines = label_lines(*label);
    if (lines.size() >= 2) {
        if (const auto it = usage.find(lines[1] + ":" + lines[0]); it != usage.end()) {
            graph.set_frame(title, it->second.bytes, FrameSource::compiler);
            f.dynamic = f.dynamic || it->second.dynamic;
            return;
        }
    }
    static const std::regex bytes_re(R"((\d+) bytes \(([a-z,]+)\))");
    std::smatch m;
    if (lines.size() >= 3 && std::regex_search(lines[2], m, bytes_re)) {
        graph.set_frame(title, report_count(m[1].str(), "call graph node: " + line), FrameSource::compiler);
        f.dynamic = f.dynamic || m[2] != "static";
    }
}

void read_edge(const std::string& line, CallGraph& graph) {
    const auto source = field(line, "sourcename");
    const auto target = field(line, "targetname");
    if (!source || !target) throw std::runtime_error("call graph edge without ends: " + line);
    if (*target == kIndirectCallee) {
        graph.add_indirect_call(symbol(*source));
    } else {
        graph.add_call(symbol(*source), symbol(*target));
    }
}

std::ifstream open(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    return in;
}

}  // namespace

void read_stack_usage(std::istream& in, StackUsageTable& table) {
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty()) continue;
        // file:line:column:name <tab> bytes <tab> qualifiers
        const auto tab = line.find('\t');
        const auto tab2 = tab == std::string::npos ? std::string::npos : line.find('\t', tab + 1);
        static const std::regex key_re(R"(^[^:]+:\d+:\d+:.+$)");
        if (tab2 == std::string::npos || !std::regex_match(line.substr(0, tab), key_re)) {
            throw std::runtime_error("malformed stack usage line: " + line);
        }
        StackUsage u;
        u.bytes = report_count(std::string_view(line).substr(tab + 1, tab2 - tab - 1), "stack usage line: " + line);
        u.dynamic = trim(line.substr(tab2 + 1)) != "static";
        auto& slot = table[line.substr(0, tab)];
        slot.bytes = std::max(slot.bytes, u.bytes);
        slot.dynamic = slot.dynamic || u.dynamic;
    }
}

void read_call_graph(std::istream& in, const StackUsageTable& usage, CallGraph& graph) {
    for (std::string line; std::getline(in, line);) {
        const std::string t = trim(line);
        if (t.rfind("node:", 0) == 0) {
            read_node(t, usage, graph);
        } else if (t.rfind("edge:", 0) == 0) {
            read_edge(t, graph);
        }
    }
}

CompilerReports read_compiler_reports(const std::vector<std::filesystem::path>& folders, CallGraph& graph) {
    std::vector<std::filesystem::path> su;
    std::vector<std::filesystem::path> ci;
    for (const auto& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            if (entry.path().extension() == ".su") su.push_back(entry.path());
            if (entry.path().extension() == ".ci") ci.push_back(entry.path());
        }
    }
    std::sort(su.begin(), su.end());
    std::sort(ci.begin(), ci.end());
    StackUsageTable usage;
    for (const auto& file : su) {
        auto in = open(file);
        read_stack_usage(in, usage);
    }
    for (const auto& file : ci) {
        auto in = open(file);
        read_call_graph(in, usage, graph);
    }
    return {su.size(), ci.size()};
}

}  // namespace stack_report
