// A day of the whole buoy on the virtual board: firmware, kernel, device and
// world models together. Reports simulated seconds per wall second, with
// only the summary and with the wire log, relay log and JSON summary on.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "sim/buoy/run.h"

namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000ull;

struct Outputs {
    bool logs = false;
    bool vcd = false;
    std::uint64_t vcd_from_ns = 0;
    std::optional<std::uint64_t> vcd_to_ns;
};

std::string scratch(const char* name) { return "/tmp/nerifon-bench-" + std::to_string(::getpid()) + "-" + name; }

void simulate(benchmark::State& state, sim::WiflyFault fault, std::uint64_t seconds, Outputs outputs = {}) {
    sim::trace::SummaryFigures figures;
    std::FILE* null = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        sim::BuoyConfig config;
        config.module_fault = fault;
        if (outputs.logs)
            config.outputs = {scratch("wire.csv"), scratch("relay.jsonl"), {}, {}, scratch("summary.json")};
        if (outputs.vcd) {
            config.views.vcd = scratch("run.vcd");
            config.views.vcd_from_ns = outputs.vcd_from_ns;
            config.views.vcd_to_ns = outputs.vcd_to_ns;
        }
        sim::Buoy buoy(config);
        sim::RunConfig run;
        run.duration_ns = seconds * kSecondNs;
        run.quiet = true;
        if (sim::run_buoy(run, buoy, null, stderr) != sim::kExitOk) state.SkipWithError("the run failed");
        figures = buoy.figures();
    }
    std::fclose(null);
    if (outputs.logs)
        for (const char* f : {"wire.csv", "relay.jsonl", "summary.json"}) std::remove(scratch(f).c_str());
    if (outputs.vcd)
        for (const char* f : {"run.vcd", "run.gtkw", "run.tasks.txt", "run.module.txt", "run.exceptions.txt",
                              "run.power.txt"})
            std::remove(scratch(f).c_str());
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sim_s_per_s"] = benchmark::Counter(static_cast<double>(seconds) * iterations, benchmark::Counter::kIsRate);
    state.counters["samples"] = static_cast<double>(figures.samples);
    state.counters["uploaded"] = static_cast<double>(figures.readings_uploaded);
}

void BM_BuoyDay(benchmark::State& state) { simulate(state, sim::WiflyFault::none, 24 * 3600); }
BENCHMARK(BM_BuoyDay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuoyDayWithLogs(benchmark::State& state) { simulate(state, sim::WiflyFault::none, 24 * 3600, {true, false, 0, std::nullopt}); }
BENCHMARK(BM_BuoyDayWithLogs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The VCD of the whole day (about 450 MB), and of the first upload cycle only.
void BM_BuoyDayWithVcd(benchmark::State& state) {
    simulate(state, sim::WiflyFault::none, 24 * 3600, {false, true, 0, std::nullopt});
}
BENCHMARK(BM_BuoyDayWithVcd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuoyDayWithCycleVcd(benchmark::State& state) {
    simulate(state, sim::WiflyFault::none, 24 * 3600, {false, true, 0, 31 * kSecondNs});
}
BENCHMARK(BM_BuoyDayWithCycleVcd)->Unit(benchmark::kMillisecond)->UseRealTime();

// A module that never falls quiet: every byte of its chatter is received.
void BM_BuoyBabbling10Minutes(benchmark::State& state) { simulate(state, sim::WiflyFault::babbling, 600); }
BENCHMARK(BM_BuoyBabbling10Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
