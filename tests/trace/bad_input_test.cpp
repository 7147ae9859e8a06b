// Bad input on the command line: one line naming the file or the value,
// exit status 2, and the run never starts (no summary, no output file).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "trace_fixture.h"

namespace tracetest {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome sim_cli(const Scratch& scratch, const std::string& args) {
    const std::string out = scratch.path("stdout"), err = scratch.path("stderr");
    const std::string command = std::string("'") + NERIFON_SIM_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(out), read_text(err)};
}

TEST(BadInput, OneLineNamingIt) {
    Scratch scratch;
    const std::string vcd = scratch.path("run.vcd");
    const std::string svg = scratch.path("run.svg");
    struct Table {
        const char* name;
        const char* text;
    } tables[] = {
        {"notjson.json", "{\"core\": [1, "},
        {"lacking.json", R"({"core": {"modes": {"running": {"mA": 42}}}})"},
        {"negative.json",
         R"({"core": {"modes": {"running": {"mA": 42}, "sleeping": {"mA": -1}}},
             "module": {"modes": {"reset": {"mA": 0}, "awake": {"mA": 1}, "associated": {"mA": 1}, "transmitting": {"mA": 1}}},
             "sensor": {"modes": {"powered": {"mA": 0}}}})"},
    };
    struct Case {
        std::string args;
        std::string named;  // what the message must name
    };
    std::vector<Case> cases = {
        {"--vcd " + vcd + " --vcd-window 2m-1m", "'2m-1m' ends before it starts"},
        {"--vcd " + vcd + " --vcd-window 1m-1m", "'1m-1m' ends before it starts"},
        {"--vcd " + vcd + " --vcd-window 2m-4m", "'2m-4m' lies outside the run of 3m"},
        {"--duration 10m --vcd " + vcd + " --vcd-window 10m-11m", "'10m-11m' lies outside the run of 10m"},
        {"--vcd " + vcd + " --vcd-window 1m", "bad --vcd-window '1m'"},
        {"--vcd " + vcd + " --vcd-window 1m-2x", "bad --vcd-window '1m-2x'"},
        {"--vcd-window 0-1m", "--vcd-window needs --vcd"},
        {"--timeline " + svg + " --timeline-window 3m-5m", "--timeline-window '3m-5m' lies outside the run of 3m"},
        {"--battery-mah -5", "bad --battery-mah '-5'"},
        {"--battery-mah 0", "bad --battery-mah '0'"},
    };
    for (const Table& t : tables) {
        std::ofstream(scratch.path(t.name)) << t.text;
        cases.push_back({"--vcd " + vcd + " --power-table " + scratch.path(t.name), scratch.path(t.name)});
    }
    cases.push_back({"--power-table " + scratch.path("missing.json"), scratch.path("missing.json")});
    for (const Case& c : cases) {
        const Outcome o = sim_cli(scratch, c.args);
        EXPECT_EQ(o.status, 2) << c.args;
        EXPECT_EQ(o.out, "") << c.args;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.named), std::string::npos) << c.args << ": " << o.err;
        EXPECT_FALSE(std::filesystem::exists(vcd)) << c.args;
    }
    // The three ways a table is bad, in its message.
    EXPECT_NE(sim_cli(scratch, "--power-table " + scratch.path("notjson.json")).err.find("is not JSON"), std::string::npos);
    EXPECT_NE(sim_cli(scratch, "--power-table " + scratch.path("lacking.json")).err.find("lacks the core mode 'sleeping'"),
              std::string::npos);
    EXPECT_NE(sim_cli(scratch, "--power-table " + scratch.path("negative.json")).err.find("negative current -1 mA"),
              std::string::npos);
}

TEST(BadInput, AVcdSideFileAnotherOutputNamesIsRefused) {
    Scratch scratch;
    const Outcome o = sim_cli(scratch, "--vcd " + scratch.path("run.vcd") + " --wire-log " + scratch.path("run.gtkw"));
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("name the same file"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace tracetest
