// Each module fault for an hour of buoy time under the test build's
// sanitizers: the core never halts, and the counts are those the fault
// implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "buoy_run.h"
#include "buoy_texts.h"

namespace buoytest {
namespace {

using Figures = sim::trace::SummaryFigures;
using sim::WiflyCloseCause;
using sim::WiflyFault;

constexpr std::uint64_t kHour = 3600;
// A sample at the start and one per 59.4 s period after it.
constexpr std::uint64_t kSamplesInHour = 61;

struct HourCase {
    WiflyFault fault;
    std::uint64_t seconds;
    std::function<void(const Figures&, BuoyRun&)> check;
};

void PrintTo(const HourCase& c, std::ostream* os) { *os << sim::to_string(c.fault); }

// Every reading of the hour goes through a whole upload cycle.
void every_cycle_runs(const Figures& c) {
    EXPECT_EQ(c.samples, kSamplesInHour);
    EXPECT_EQ(c.upload_cycles, kSamplesInHour);
}

std::size_t count_closes(const sim::trace::ModuleHistory& record, WiflyCloseCause cause) {
    return static_cast<std::size_t>(std::count(record.closes.begin(), record.closes.end(), cause));
}

class ModuleFault : public ::testing::TestWithParam<HourCase> {};

TEST_P(ModuleFault, RunsWithTheCountsTheFaultImplies) {
    sim::BuoyConfig config;
    config.module_fault = GetParam().fault;
    BuoyRun run(config);
    ASSERT_TRUE(run.run_until_ns(GetParam().seconds * kSecond)) << run.buoy().board().halt_reason();
    GetParam().check(run.buoy().figures(), run);
}

INSTANTIATE_TEST_SUITE_P(
    Hour, ModuleFault,
    ::testing::Values(
        HourCase{WiflyFault::none, kHour,
                 [](const Figures& c, BuoyRun&) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.readings_uploaded, kSamplesInHour);
                     EXPECT_EQ(c.relay_requests, 2 * kSamplesInHour);
                 }},
        // Nothing answers: the fixed waits still end every cycle, nothing arrives.
        HourCase{WiflyFault::absent, kHour,
                 [](const Figures& c, BuoyRun& run) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.relay_requests, 0u);
                     EXPECT_TRUE(run.module_history().commands.empty());
                 }},
        // The replies are never read, so a mute or garbling module uploads as well.
        HourCase{WiflyFault::silent, kHour,
                 [](const Figures& c, BuoyRun&) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.readings_uploaded, kSamplesInHour);
                     EXPECT_EQ(c.relay_requests, 2 * kSamplesInHour);
                 }},
        HourCase{WiflyFault::garbage, kHour,
                 [](const Figures& c, BuoyRun&) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.readings_uploaded, kSamplesInHour);
                     EXPECT_EQ(c.relay_requests, 2 * kSamplesInHour);
                 }},
        // The module leaves command mode only when its held-back *OPEN* goes
        // out: the stats request is taken as a command, the second one passes.
        HourCase{WiflyFault::slow, kHour,
                 [](const Figures& c, BuoyRun&) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.readings_uploaded, kSamplesInHour);
                     EXPECT_EQ(c.relay_requests, kSamplesInHour);
                 }},
        // The first capture never ends: one reading taken, the queue full for good.
        HourCase{WiflyFault::babbling, kHour,
                 [](const Figures& c, BuoyRun& run) {
                     // The one set-up begun never ends.
                     EXPECT_EQ(c.upload_cycles, 1u);
                     EXPECT_EQ(c.relay_requests, 0u);
                     EXPECT_EQ(run.console_lines("Recibido").size(), 1u);
                     // Six readings go in (the first taken at once, five fill the
                     // queue); from the seventh, at 356.47 s, each is refused after
                     // its 10-tick wait and taken again: a loop of 248.49 ms (its
                     // line, 100 ms, the wait, the refusal's line). The last refusal
                     // whose line ends in the hour starts at 3599.68 s: 13052 of
                     // them, and the reading after it has its line out.
                     const auto dropped = run.console_lines("Error");
                     EXPECT_EQ(dropped.size(), 13052u);
                     EXPECT_EQ(run.console_lines("Leido").size(), 7 + dropped.size());
                     EXPECT_EQ(c.samples, 7 + dropped.size());
                 }},
        HourCase{WiflyFault::refused, kHour,
                 [](const Figures& c, BuoyRun& run) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.relay_requests, 0u);
                     const auto& opens = run.module_history().opens;
                     EXPECT_EQ(opens.size(), kSamplesInHour);
                     for (const auto& o : opens) EXPECT_EQ(o.result, sim::ConnectResult::refused);
                 }},
        // Each connection drops before the first request is written.
        HourCase{WiflyFault::dropped, kHour,
                 [](const Figures& c, BuoyRun& run) {
                     every_cycle_runs(c);
                     EXPECT_EQ(c.relay_requests, 0u);
                     EXPECT_EQ(count_closes(run.module_history(), WiflyCloseCause::dropped), kSamplesInHour);
                 }}),
    [](const auto& p) { return std::string(sim::to_string(p.param.fault)); });

}  // namespace
}  // namespace buoytest
