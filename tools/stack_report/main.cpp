// stack-report: memory and worst-case stack figures of a firmware image from
// the compiler's .su/.ci reports, the image's disassembly and a table of
// library figures. Prints the report and optionally writes it to a file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "disassembly.h"
#include "figures.h"
#include "gcc_reports.h"
#include "library_table.h"
#include "sim/parse/cli.h"
#include "sim/parse/number.h"

namespace {

using namespace stack_report;

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string p; std::getline(in, p, sep);) parts.push_back(p);
    return parts;
}

std::uint32_t number(const std::string& text) {
    const auto v = sim::parse::unsigned_integer(text);
    if (!v || *v > UINT32_MAX) throw std::invalid_argument("not a number: " + text);
    return static_cast<std::uint32_t>(*v);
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

// What the command line keeps before it is checked.
struct Texts {
    std::string ram, flash_goal;
    std::vector<std::string> reports, handlers, tasks, queues;
};

void describe(CLI::App& app, Options& o, Texts& t) {
    Settings& s = o.settings;
    const auto repeated = [&app](const char* name, std::vector<std::string>& into, const char* what) {
        return app.add_option(name, into, what)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    repeated("--reports", t.reports, "a folder of the compiler's .su and .ci reports (repeatable)")->type_name("DIR");
    app.add_option("--disassembly", o.disassembly, "the image's objdump -d listing")->type_name("FILE");
    app.add_option("--library", o.library, "the table of library figures")->type_name("FILE");
    app.add_option("--size", o.size, "the image's size output")->type_name("FILE");
    app.add_option("--heap-records", o.heap_records, "the kernel's record sizes")->type_name("FILE");
    app.add_option("--ram", t.ram, "bytes of RAM")->type_name("BYTES");
    app.add_option("--flash-goal", t.flash_goal, "flash goal in bytes or KiB (20KiB)")->type_name("SIZE");
    repeated("--task", t.tasks, "a task's root, stack bytes and goal (repeatable)")->type_name("NAME:STACK_BYTES[:GOAL]");
    app.add_option("--idle", s.idle_root, "the idle task's root")->type_name("NAME");
    app.add_option("--main", s.main_root, "the start-up's root")->type_name("NAME");
    repeated("--handlers", t.handlers, "handlers of one priority, lowest priority first (repeatable)")
        ->type_name("NAME,NAME...");
    repeated("--mutex", s.mutexes, "a mutex created at start-up (repeatable)")->type_name("NAME");
    repeated("--queue", t.queues, "a queue created at start-up (repeatable)")->type_name("NAME:LENGTHxITEM");
    app.add_option("--title", o.title, "the report's title")->type_name("TEXT");
    app.add_option("--output", o.output, "also write the report here")->type_name("FILE");
    repeated("--measure", o.measure, "print a library table line: the function's whole depth (repeatable)")
        ->type_name("NAME[=SYMBOL]");
    app.footer("Exit status: 0 done, 1 an input could not be read or a figure is missing, 2 usage error.\n");
}

Options parse(int argc, char** argv) {
    Options o;
    Texts t;
    CLI::App app{"Memory and worst-case stack figures of a firmware image.", "stack-report"};
    describe(app, o, t);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const std::string option = sim::parse::option_without_value(app, args); !option.empty())
        throw std::invalid_argument(option + " needs a value");
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        std::exit(0);
    } catch (const CLI::ParseError& e) {
        throw std::invalid_argument(e.what());
    }
    Settings& s = o.settings;
    for (const auto& r : t.reports) o.reports.emplace_back(r);
    if (!t.ram.empty()) s.ram_bytes = number(t.ram);
    if (!t.flash_goal.empty()) s.flash_goal = parse_goal(t.flash_goal);
    for (const auto& h : t.handlers) s.handler_levels.push_back(split(h, ','));
    for (const auto& v : t.tasks) {
        const auto p = split(v, ':');
        if (p.size() < 2 || p.size() > 3) throw std::invalid_argument("--task NAME:STACK_BYTES[:GOAL]: " + v);
        TaskSettings task{p[0], number(p[1]), std::nullopt};
        if (p.size() == 3) task.goal = parse_goal(p[2]);
        s.tasks.push_back(task);
    }
    for (const auto& v : t.queues) {
        const auto p = split(v, ':');
        const auto dims = p.size() == 2 ? split(p[1], 'x') : std::vector<std::string>{};
        if (dims.size() != 2) throw std::invalid_argument("--queue NAME:LENGTHxITEM: " + v);
        s.queues.push_back({p[0], number(dims[0]), number(dims[1])});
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
        std::fprintf(stderr, "stack-report: %s\nusage: stack-report [OPTIONS]; --help lists them\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stack-report: %s\n", e.what());
        return 1;
    }
}
