// stack-report: memory and worst-case stack figures of a firmware image from
// the compiler's .su/.ci reports, the image's disassembly and a table of
// library figures. Prints the report and optionally writes it to a file.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "disassembly.h"
#include "figures.h"
#include "gcc_reports.h"
#include "library_table.h"

namespace {

using namespace stack_report;

constexpr const char* kUsage =
    "usage: stack-report [--reports DIR]... [--disassembly FILE] [--library FILE]\n"
    "         [--size FILE] [--heap-records FILE] [--ram BYTES] [--flash-goal SIZE]\n"
    "         [--task NAME:STACK_BYTES[:GOAL]]... [--idle NAME] [--main NAME]\n"
    "         [--handlers NAME,NAME...]... (lowest priority first)\n"
    "         [--mutex NAME]... [--queue NAME:LENGTHxITEM]...\n"
    "         [--title TEXT] [--output FILE]\n"
    "       stack-report --disassembly FILE --measure NAME[=SYMBOL]...\n"
    "         prints library table lines: each function's whole depth in the image\n";

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string p; std::getline(in, p, sep);) parts.push_back(p);
    return parts;
}

std::uint32_t number(const std::string& text) {
    std::uint32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc{} || ptr != end) throw std::invalid_argument("not a number: " + text);
    return v;
}

std::ifstream open(const std::string& file, std::ios::openmode mode = std::ios::in) {
    std::ifstream in(file, mode);
    if (!in) throw std::runtime_error("cannot open " + file);
    return in;
}

struct Options {
    std::vector<std::filesystem::path> reports;
    std::string disassembly;
    std::string library;
    std::string size;
    std::string heap_records;
    std::string output;
    std::string title;
    std::vector<std::string> measure;
    Settings settings;
};

Options parse(int argc, char** argv) {
    Options o;
    Settings& s = o.settings;
    const std::map<std::string, std::function<void(const std::string&)>> actions = {
        {"--reports", [&](const std::string& v) { o.reports.emplace_back(v); }},
        {"--disassembly", [&](const std::string& v) { o.disassembly = v; }},
        {"--library", [&](const std::string& v) { o.library = v; }},
        {"--size", [&](const std::string& v) { o.size = v; }},
        {"--heap-records", [&](const std::string& v) { o.heap_records = v; }},
        {"--output", [&](const std::string& v) { o.output = v; }},
        {"--title", [&](const std::string& v) { o.title = v; }},
        {"--measure", [&](const std::string& v) { o.measure.push_back(v); }},
        {"--ram", [&](const std::string& v) { s.ram_bytes = number(v); }},
        {"--flash-goal", [&](const std::string& v) { s.flash_goal = parse_goal(v); }},
        {"--idle", [&](const std::string& v) { s.idle_root = v; }},
        {"--main", [&](const std::string& v) { s.main_root = v; }},
        {"--handlers", [&](const std::string& v) { s.handler_levels.push_back(split(v, ',')); }},
        {"--mutex", [&](const std::string& v) { s.mutexes.push_back(v); }},
        {"--task",
         [&](const std::string& v) {
             const auto p = split(v, ':');
             if (p.size() < 2 || p.size() > 3) throw std::invalid_argument("--task NAME:STACK_BYTES[:GOAL]: " + v);
             TaskSettings t{p[0], number(p[1]), std::nullopt};
             if (p.size() == 3) t.goal = parse_goal(p[2]);
             s.tasks.push_back(t);
         }},
        {"--queue",
         [&](const std::string& v) {
             const auto p = split(v, ':');
             const auto dims = p.size() == 2 ? split(p[1], 'x') : std::vector<std::string>{};
             if (dims.size() != 2) throw std::invalid_argument("--queue NAME:LENGTHxITEM: " + v);
             s.queues.push_back({p[0], number(dims[0]), number(dims[1])});
         }},
    };
    for (int i = 1; i < argc; ++i) {
        const auto it = actions.find(argv[i]);
        if (it == actions.end() || i + 1 == argc) throw std::invalid_argument(std::string("bad option ") + argv[i]);
        it->second(argv[++i]);
    }
    return o;
}

int run(const Options& o) {
    CallGraph graph;
    read_compiler_reports(o.reports, graph);
    if (!o.disassembly.empty()) {
        auto in = open(o.disassembly);
        add_image(read_disassembly(in), graph);
    }
    if (!o.measure.empty()) {
        for (const auto& m : o.measure) {
            const auto eq = m.find('=');
            const std::string name = m.substr(0, eq);
            const std::string symbol = eq == std::string::npos ? name : m.substr(eq + 1);
            const Analysis a = graph.analyse(symbol);
            if (!a.unknown.empty()) throw std::runtime_error("no figure for " + symbol);
            std::cout << "frame " << name << " " << a.worst.bytes << (a.bounded() ? "" : "  # not a proven bound")
                      << "\n";
        }
        return 0;
    }
    std::vector<std::string> resolved;
    if (!o.library.empty()) {
        auto in = open(o.library);
        resolved = apply_library_table(read_library_table(in), graph);
    }
    std::optional<ImageSize> size;
    if (!o.size.empty()) {
        auto in = open(o.size);
        size = read_size(in);
    }
    std::optional<HeapRecords> records;
    if (!o.heap_records.empty()) {
        auto in = open(o.heap_records, std::ios::binary);
        records = read_heap_records(in);
    }
    Figures figures = compute_figures(graph, o.settings, size, records);
    figures.resolved_indirect = resolved;
    figures.title = o.title;
    const std::string text = format_figures(figures, graph);
    std::cout << text;
    if (!o.output.empty()) {
        std::ofstream out(o.output, std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + o.output);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "stack-report: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stack-report: %s\n", e.what());
        return 1;
    }
}
