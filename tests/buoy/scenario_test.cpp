// Scenarios: the file's errors, each action's effect on the running buoy,
// the expectations' judgements, and the program's exit statuses.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "buoy_run.h"
#include "sim/buoy/scenario.h"
#include "sim/buoy/scenario_run.h"

namespace buoytest {
namespace {

namespace fs = std::filesystem;
using Figures = sim::trace::SummaryFigures;

constexpr std::uint64_t kMinute = 60 * kSecond;

// ---- the file's errors: one line, FILE:LINE: key: reason

struct FileError {
    const char* name;
    std::string text;
    std::string message;  // "" when the file is good
};

void PrintTo(const FileError& c, std::ostream* os) { *os << c.name; }

class ScenarioFile : public ::testing::TestWithParam<FileError> {};

TEST_P(ScenarioFile, IsRefusedWithFileLineKeyAndReason) {
    std::string error;
    try {
        const sim::Scenario s = sim::parse_scenario(GetParam().text, "case.toml");
        sim::check_scenario_times(s, s.settings.duration_ns.value_or(3600 * kSecond));
    } catch (const sim::ScenarioError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScenarioFile,
    ::testing::Values(
        FileError{"good", "[run]\nduration = \"2h\"\n[[action]]\nat = \"1h\"\nuntil = \"2h\"\nkind = \"relay\"\nstate = \"down\"\n", ""},
        FileError{"unknown_top_key", "descripton = \"x\"\n", "case.toml:1: descripton: unknown key"},
        FileError{"unknown_run_key", "[run]\nduration = \"1h\"\nspeed = 2\n", "case.toml:3: run.speed: unknown key"},
        FileError{"unknown_action_key", "[[action]]\nat = 0\nkind = \"relay\"\nstate = \"down\"\ncolour = 1\n",
                  "case.toml:5: action.colour: unknown key"},
        FileError{"syntax", "[run\n", "case.toml:1: syntax: Error while parsing table header: expected ']', saw '\\n'"},
        FileError{"bad_type", "[run]\nduration = true\n",
                  "case.toml:2: run.duration: must be a duration such as \"90s\", \"1h30m\" or a number of seconds"},
        FileError{"bad_duration", "[run]\nduration = \"1x\"\n",
                  "case.toml:2: run.duration: bad duration: use a number with d, h, m, s or ms, or a compound such as 1h30m"},
        FileError{"temperature_range", "[run]\ntemperature = 300\n",
                  "case.toml:2: run.temperature: outside the sensor's -50 to 280 C"},
        FileError{"missing_kind", "[[action]]\nat = 0\n", "case.toml:1: action.kind: missing"},
        FileError{"unknown_fault", "[[action]]\nat = 0\nkind = \"module_fault\"\nfault = \"sleepy\"\n",
                  "case.toml:4: action.fault: unknown value \"sleepy\": none, absent, silent, garbage, slow, "
                  "babbling, refused, dropped"},
        FileError{"until_before_at", "[[action]]\nat = \"2h\"\nuntil = \"1h\"\nkind = \"relay\"\nstate = \"down\"\n",
                  "case.toml:3: action.until: must be after at"},
        FileError{"at_outside", "[run]\nduration = \"1h\"\n[[action]]\nat = \"1h\"\nkind = \"relay\"\nstate = \"down\"\n",
                  "case.toml:4: action.at: 3600 s is outside the run of 3600 s"},
        FileError{"until_outside", "[[action]]\nat = \"30m\"\nuntil = \"3h\"\nkind = \"relay\"\nstate = \"down\"\n",
                  "case.toml:3: action.until: 10800 s is outside the run of 3600 s"},
        FileError{"by_outside", "[[expect]]\nkind = \"figure\"\nfigure = \"samples\"\nat_least = 1\nby = \"2h\"\n",
                  "case.toml:5: expect.by: 7200 s is outside the run of 3600 s"},
        FileError{"overlapping_faults",
                  "[[action]]\nat = \"10m\"\nuntil = \"20m\"\nkind = \"module_fault\"\nfault = \"silent\"\n"
                  "[[action]]\nat = \"15m\"\nkind = \"module_fault\"\nfault = \"absent\"\n",
                  "case.toml:7: action.at: the module fault is already set at this time by the action of line 1"},
        FileError{"power_on_within_loss",
                  "[[action]]\nat = \"10m\"\nuntil = \"20m\"\nkind = \"module_power\"\nstate = \"off\"\n"
                  "[[action]]\nat = \"10m\"\nkind = \"module_power\"\nstate = \"on\"\n",
                  "case.toml:7: action.at: the module power is already set at this time by the action of line 1"},
        FileError{"span_after_span_is_fine",
                  "[[action]]\nat = \"10m\"\nuntil = \"20m\"\nkind = \"relay\"\nstate = \"down\"\n"
                  "[[action]]\nat = \"20m\"\nuntil = \"30m\"\nkind = \"relay\"\nstate = \"down\"\n"
                  "[[action]]\nat = \"10m\"\nkind = \"network\"\nlatency = \"50ms\"\n",
                  ""},
        FileError{"figure_unknown", "[[expect]]\nkind = \"figure\"\nfigure = \"uploads\"\nat_least = 1\n",
                  "case.toml:3: expect.figure: unknown figure \"uploads\""},
        FileError{"bounds_crossed", "[[expect]]\nkind = \"figure\"\nfigure = \"samples\"\nat_least = 5\nat_most = 4\n",
                  "case.toml:5: expect.at_most: is below at_least"},
        FileError{"negative_count", "[[expect]]\nkind = \"figure\"\nfigure = \"samples\"\nat_least = -1\n",
                  "case.toml:4: expect.at_least: must not be negative"},
        FileError{"action_not_a_list", "action = 3\n", "case.toml:1: action: must be a list of tables: [[action]]"}),
    [](const auto& p) { return std::string(p.param.name); });

// The regex engine's own words follow the key; only the start is ours.
TEST(ScenarioFileErrors, ABadPatternNamesItsLine) {
    try {
        sim::parse_scenario("[[expect]]\nkind = \"console\"\npattern = \"(\"\n", "case.toml");
        FAIL() << "accepted";
    } catch (const sim::ScenarioError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("case.toml:3: expect.pattern: bad pattern: ")) << e.what();
    }
}

TEST(ScenarioFileSettings, ATraceIsFoundFromTheFilesFolder) {
    const sim::Scenario s = sim::parse_scenario("[run]\nsensor_trace = \"temps.csv\"\nloss = 0.25\n", "runs/storm.toml");
    EXPECT_EQ(s.settings.sensor_trace, "runs/temps.csv");
    EXPECT_EQ(s.settings.loss, 0.25);
    EXPECT_EQ(sim::parse_scenario("[run]\nsensor_trace = \"/data/t.csv\"\n", "runs/a.toml").settings.sensor_trace,
              "/data/t.csv");
}

// ---- actions and expectations on the running buoy

struct Ran {
    Figures figures;
    std::vector<sim::ExpectationResult> results;
    std::vector<sim::http::RequestRecord> relay;
    std::vector<std::string> console;
};

Ran run_scenario(const std::string& text, std::uint64_t duration_ns, sim::BuoyConfig config = {}) {
    const sim::Scenario scenario = sim::parse_scenario(text, "case.toml");
    sim::check_scenario_times(scenario, duration_ns);
    BuoyRun run(config);
    sim::ScenarioRun scenario_run(run.buoy(), scenario, duration_ns);
    EXPECT_TRUE(run.run_until_ns(duration_ns)) << run.buoy().board().halt_reason();
    Ran r{run.buoy().figures(), scenario_run.finish(), run.relay_records(), {}};
    for (const auto& l : run.tx_lines(kConsolePort)) r.console.push_back(l.text);
    return r;
}

std::string value_of(const sim::http::RequestRecord& r, const char* name) {
    for (const auto& p : r.params)
        if (p.name == name) return p.value;
    return {};
}

std::uint64_t fault(const Figures& f, const char* kind) {
    const auto found = f.faults.find(kind);
    return found == f.faults.end() ? 0 : found->second;
}

struct ActionCase {
    const char* name;
    std::string actions;
    std::uint64_t minutes;
    std::function<void(const Ran&)> check;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class ScenarioAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ScenarioAction, HasItsEffectInVirtualTime) {
    GetParam().check(run_scenario(GetParam().actions, GetParam().minutes * kMinute));
}

// Ten readings in ten minutes; an upload cycle takes about 30.6 s of each period.
INSTANTIATE_TEST_SUITE_P(
    Effects, ScenarioAction,
    ::testing::Values(
        // A babbling minute holds the capture open; the cycle it caught ends after it.
        ActionCase{"babbling_minute", "[[action]]\nat = \"2m\"\nuntil = \"3m\"\nkind = \"module_fault\"\nfault = \"babbling\"\n",
                   10,
                   [](const Ran& r) {
                       EXPECT_GT(fault(r.figures, "babbling"), 0u);
                       EXPECT_EQ(r.figures.readings_refused, 0u);
                       EXPECT_EQ(r.figures.upload_cycles, 11u);
                   }},
        ActionCase{"silent_from_5m", "[[action]]\nat = \"5m\"\nkind = \"module_fault\"\nfault = \"absent\"\n", 10,
                   [](const Ran& r) {
                       EXPECT_GT(fault(r.figures, "absent"), 0u);
                       EXPECT_EQ(r.figures.readings_uploaded, 5u);
                   }},
        // Power lost within the third cycle, from before its join: that reading is
        // lost; the next cycle's reset finds the module powered again.
        ActionCase{"power_loss", "[[action]]\nat = \"2m10s\"\nuntil = \"2m40s\"\nkind = \"module_power\"\nstate = \"off\"\n", 10,
                   [](const Ran& r) {
                       EXPECT_EQ(fault(r.figures, "module power loss"), 1u);
                       EXPECT_EQ(r.figures.readings_uploaded, 9u);
                   }},
        ActionCase{"relay_down", "[[action]]\nat = \"3m\"\nuntil = \"6m\"\nkind = \"relay\"\nstate = \"down\"\n", 10,
                   [](const Ran& r) {
                       EXPECT_EQ(r.figures.connections_failed, 3u);
                       EXPECT_EQ(fault(r.figures, "connection refused"), 3u);
                       EXPECT_EQ(r.figures.readings_uploaded, 7u);
                   }},
        // The *OPEN* comes after the open's capture: the stats request is taken as a command.
        ActionCase{"latency", "[[action]]\nat = \"5m\"\nkind = \"network\"\nlatency = \"1500ms\"\n", 10,
                   [](const Ran& r) {
                       EXPECT_EQ(r.figures.readings_uploaded, 10u);
                       EXPECT_EQ(r.figures.stats_uploaded, 5u);
                   }},
        // Every segment lost: each connection breaks after its retransmissions.
        ActionCase{"total_loss", "[[action]]\nat = \"5m\"\nuntil = \"8m\"\nkind = \"network\"\nloss = 1.0\n", 10,
                   [](const Ran& r) {
                       EXPECT_GT(fault(r.figures, "network loss"), 0u);
                       EXPECT_EQ(r.figures.readings_uploaded, 7u);
                   }},
        ActionCase{"temperature_step", "[[action]]\nat = \"5m\"\nkind = \"temperature\"\ncelsius = 30.0\n", 10,
                   [](const Ran& r) {
                       ASSERT_EQ(r.relay.size(), 20u);
                       EXPECT_EQ(value_of(r.relay[1], "value"), "19.9487");
                       EXPECT_EQ(value_of(r.relay.back(), "value"), "29.9414");
                   }},
        ActionCase{"temperature_ramp", "[[action]]\nat = \"1m\"\nuntil = \"9m\"\nkind = \"temperature\"\ncelsius = 60.0\n", 10,
                   [](const Ran& r) {
                       ASSERT_EQ(r.relay.size(), 20u);
                       // The second sample (59.4 s) comes before the ramp starts.
                       for (std::size_t i = 5; i < r.relay.size(); i += 2)
                           EXPECT_LT(std::stod(value_of(r.relay[i - 2], "value")), std::stod(value_of(r.relay[i], "value")));
                       EXPECT_EQ(value_of(r.relay.back(), "value"), "59.5165");
                   }},
        // Raw 0: re-sampled every 160 ms, nothing queued, the upload task times out once a minute.
        ActionCase{"adc_zero", "[[action]]\nat = \"2m\"\nuntil = \"5m\"\nkind = \"adc\"\nstate = \"zero\"\n", 10,
                   [](const Ran& r) {
                       EXPECT_GT(fault(r.figures, "sensor at 0 V"), 700u);
                       EXPECT_EQ(std::count(r.console.begin(), r.console.end(), "No se recibe ningun dato de la cola"), 2);
                   }},
        // From the sample at 178 s until the span ends at 210 s: re-sampled every 155 ms.
        ActionCase{"adc_overrun", "[[action]]\nat = \"2m50s\"\nuntil = \"3m30s\"\nkind = \"adc\"\nstate = \"overrun\"\n", 10,
                   [](const Ran& r) {
                       EXPECT_GT(fault(r.figures, "adc overrun"), 200u);
                       EXPECT_EQ(r.figures.readings_uploaded, 10u);
                       EXPECT_EQ(fault(r.figures, "sensor at 0 V"), 0u);
                   }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ScenarioFeed, TheLabServiceShowsTheValueFromItsTime) {
    const sim::Scenario s =
        sim::parse_scenario("[[action]]\nat = \"30s\"\nkind = \"feed_value\"\nvalue = 42\n", "case.toml");
    BuoyRun run;
    sim::ScenarioRun scenario_run(run.buoy(), s, kMinute);
    ASSERT_TRUE(run.run_until_ns(29 * kSecond));
    EXPECT_EQ(run.buoy().lab().feed_value(), 0);
    ASSERT_TRUE(run.run_until_ns(31 * kSecond));
    EXPECT_EQ(run.buoy().lab().feed_value(), 42);
}

struct ExpectCase {
    const char* name;
    std::string expectation;
    bool passes;
    std::string message;  // the start of it
};

void PrintTo(const ExpectCase& c, std::ostream* os) { *os << c.name; }

class ScenarioExpectation : public ::testing::TestWithParam<ExpectCase> {};

// Ten minutes with the relay down from 3m to 6m.
TEST_P(ScenarioExpectation, IsJudgedOnTheRun) {
    const Ran r = run_scenario("[[action]]\nat = \"3m\"\nuntil = \"6m\"\nkind = \"relay\"\nstate = \"down\"\n" +
                                   GetParam().expectation,
                               10 * kMinute);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].passed, GetParam().passes) << r.results[0].message;
    EXPECT_TRUE(r.results[0].message.starts_with(GetParam().message)) << r.results[0].message;
}

INSTANTIATE_TEST_SUITE_P(
    Judged, ScenarioExpectation,
    ::testing::Values(
        ExpectCase{"console_exact",
                   "[[expect]]\nkind = \"console\"\nline = \"Output Terminal Online\"\nuntil = \"1s\"\n", true,
                   "console lines \"Output Terminal Online\" from 0 s until 1 s: at least 1 expected, saw 1"},
        ExpectCase{"console_pattern_count",
                   "[[expect]]\nkind = \"console\"\npattern = \"Enviado Sensor Temperatura --> [0-9.]+ Grados Centigrados\"\n"
                   "at_least = 10\nat_most = 10\n",
                   true, "console lines matching /Enviado"},
        ExpectCase{"console_missing",
                   "[[expect]]\nkind = \"console\"\nline = \"Recibido\"\nfrom = \"1m\"\nuntil = \"2m\"\n", false,
                   "console lines \"Recibido\" from 60 s until 120 s: at least 1 expected, saw 0 of 3 lines; the last line: \"Recibido de la cola"},
        ExpectCase{"figure_by", "[[expect]]\nkind = \"figure\"\nfigure = \"readings_uploaded\"\nat_least = 3\nby = \"3m\"\n", true,
                   "readings_uploaded by 180 s: at least 3 expected, saw 3"},
        ExpectCase{"figure_from_by",
                   "[[expect]]\nkind = \"figure\"\nfigure = \"readings_uploaded\"\nat_least = 1\nfrom = \"3m\"\nby = \"6m\"\n",
                   false, "readings_uploaded from 180 s by 360 s: at least 1 expected, saw 0"},
        ExpectCase{"fault_figure",
                   "[[expect]]\nkind = \"figure\"\nfigure = \"faults_injected.connection refused\"\nat_most = 2\n", false,
                   "faults_injected.connection refused by 600 s: at most 2 expected, saw 3"},
        ExpectCase{"no_halt", "[[expect]]\nname = \"runs\"\nkind = \"no_halt\"\n", true, "no halt until 600 s"},
        ExpectCase{"readings_with_losses", "[[expect]]\nkind = \"readings\"\nlost_at_most = 3\n", true,
                   "readings delivered in order with their values until 600 s: 11 queued, 7 delivered, 3 lost (at most 3 "
                   "expected), 1 still on their way"},
        ExpectCase{"readings_lost", "[[expect]]\nkind = \"readings\"\n", false,
                   "readings delivered in order with their values until 600 s: 11 queued, 7 delivered, 3 lost (at most 0 "
                   "expected), 1 still on their way; the first lost: 19.9487 queued at 178."}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the program

class ScenarioProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nerifon-scenario-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const char* name, const std::string& text) const {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    struct Outcome {
        int status;
        std::string err;
        nlohmann::json summary;
    };
    Outcome run(const std::string& args) const {
        const fs::path err = dir_ / "stderr", json = dir_ / "summary.json";
        fs::remove(json);
        const std::string command = std::string("'") + NERIFON_SIM_CLI + "' --quiet --summary-json '" + json.string() +
                                    "' " + args + " >/dev/null 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        std::ifstream e(err), j(json);
        std::stringstream text;
        text << e.rdbuf();
        Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str(), nullptr};
        if (j) o.summary = nlohmann::json::parse(j, nullptr, false);
        return o;
    }
    fs::path dir_;
};

TEST_F(ScenarioProgram, AFailedExpectationExitsThreeNamingIt) {
    const std::string file = write("fail.toml",
                                   "[run]\nduration = \"3m\"\n[[expect]]\nname = \"three uploads\"\nkind = \"figure\"\n"
                                   "figure = \"readings_uploaded\"\nat_least = 4\n[[expect]]\nkind = \"no_halt\"\n");
    const Outcome o = run("--scenario '" + file + "'");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "nerifon-sim: expectation \"three uploads\" failed: readings_uploaded by 180 s: at least 4 "
                     "expected, saw 3\n");
    ASSERT_TRUE(o.summary.is_object());
    EXPECT_FALSE(o.summary["scenario"]["passed"].get<bool>());
    EXPECT_TRUE(o.summary["scenario"]["expectations"][1]["passed"].get<bool>());
}

TEST_F(ScenarioProgram, TheCommandLineWinsOverTheFile) {
    const std::string file = write("run.toml",
                                   "[run]\nduration = \"1h\"\ntemperature = 30.0\nmodule_fault = \"absent\"\n"
                                   "[[expect]]\nkind = \"figure\"\nfigure = \"readings_uploaded\"\nat_least = 3\n");
    const Outcome o = run("--scenario '" + file + "' --duration 3m --module-fault none");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.summary["virtual_time_ns"].get<std::uint64_t>(), 180 * kSecond);
    EXPECT_EQ(o.summary["options"]["module_fault"], "none");
    EXPECT_EQ(o.summary["options"]["temperature_c"], 30.0);
}

TEST_F(ScenarioProgram, FileErrorsAreOneLineBeforeTheRun) {
    const std::string file = write("late.toml", "[[action]]\nat = \"2h\"\nkind = \"relay\"\nstate = \"down\"\n");
    // The file's time fits its own run of a day, not the command line's hour.
    const std::string with_day = write("day.toml", "[run]\nduration = \"1d\"\n[[action]]\nat = \"2h\"\nkind = \"relay\"\nstate = \"down\"\n");
    Outcome o = run("--scenario '" + file + "' --duration 1h");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, file + ":2: action.at: 7200 s is outside the run of 3600 s\n");
    EXPECT_TRUE(o.summary.is_null()) << "the run started";
    o = run("--scenario '" + with_day + "' --duration 1h");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, with_day + ":4: action.at: 7200 s is outside the run of 3600 s\n");
}

}  // namespace
}  // namespace buoytest
