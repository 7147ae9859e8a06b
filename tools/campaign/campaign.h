// A campaign: every scenario of a folder run as its own nerifon-sim process,
// and the table of their outcomes with the figures of each run's JSON
// summary.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace campaign {

struct Plan {
    std::filesystem::path sim;     // the nerifon-sim program
    std::filesystem::path folder;  // the scenarios
    std::filesystem::path out;     // summaries, logs and the tables
    std::vector<std::string> sim_args;
};

struct Run {
    std::string name;                 // the file name without .toml
    std::filesystem::path scenario;
    std::filesystem::path summary;    // NAME.json in out
    std::filesystem::path log;        // NAME.log in out: the run's standard output and error
    std::optional<int> exit_status;   // when this process ran it
};

// The folder's *.toml files in name order; throws std::runtime_error.
std::vector<Run> plan_runs(const Plan& plan);

// One shell command line per run, its output to its log: for GNU parallel
// or a batch system.
std::string command_line(const Plan& plan, const Run& run);

// Runs them, at most jobs at a time; each run's exit status is kept.
// progress(run) is called as each one ends.
void run_all(const Plan& plan, std::vector<Run>& runs, unsigned jobs,
             const std::function<void(const Run&)>& progress);

// What became of a run: passed, failed (an expectation), halted, stopped,
// error (a usage or file error, no summary).
std::string outcome(const Run& run, const nlohmann::json& summary);

// The tables, from each run's summary (missing ones count as errors).
// Its implicit moves do not throw (the check reads nlohmann::json's asserts as a throw).
struct Table {  // NOLINT(bugprone-exception-escape)
    nlohmann::ordered_json json;
    std::string markdown;
    bool all_passed = true;
};
Table make_table(const std::vector<Run>& runs, double wall_s);

}  // namespace campaign
