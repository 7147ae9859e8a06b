// A scenario on a buoy: its actions scheduled on the board's engine in
// virtual time, driving the world models' controls, and its expectations
// checked on the events of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/buoy/buoy.h"
#include "sim/buoy/scenario.h"

namespace sim {

struct ExpectationResult {
    std::string name;
    bool passed = false;
    std::string message;  // what was expected, its window and what was seen
};

class ScenarioRun {
public:
    // Before the buoy is powered on; both must outlive the run.
    ScenarioRun(Buoy& buoy, const Scenario& scenario, std::uint64_t duration_ns);
    ~ScenarioRun();
    ScenarioRun(const ScenarioRun&) = delete;
    ScenarioRun& operator=(const ScenarioRun&) = delete;

    // After the run: judges every expectation on what the run reached.
    const std::vector<ExpectationResult>& finish();
    bool passed() const;
    // The scenario and its results, for the JSON summary.
    nlohmann::ordered_json json() const;

    class Check;

private:
    void schedule(const ScenarioAction& action);
    void at(std::uint64_t t_ns, std::function<void()> fn);

    Buoy& buoy_;
    const Scenario& scenario_;
    std::uint64_t duration_ns_;
    std::vector<std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<Check>> checks_;
    std::vector<ExpectationResult> results_;
    bool finished_ = false;
};

// The value of a summary figure by its JSON name; faults_injected.KIND too.
std::uint64_t figure_value(const trace::SummaryFigures& figures, const std::string& name);

}  // namespace sim
