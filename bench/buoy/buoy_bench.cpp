// A day of the whole buoy on the virtual board: firmware, kernel, device and
// world models together. Reports simulated seconds per wall second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "virtual_buoy.h"

namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000ull;

void simulate(benchmark::State& state, sim::WiflyFault fault, std::uint64_t seconds) {
    nerifon::BuoyCounts counts;
    for (auto _ : state) {
        nerifon::BuoyConfig config;
        config.module_fault = fault;
        nerifon::VirtualBuoy buoy(config);
        buoy.power_on();
        if (buoy.run_for_ns(seconds * kSecondNs) == sim::RunStatus::halted) state.SkipWithError("the core halted");
        counts = buoy.counts();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sim_s_per_s"] = benchmark::Counter(static_cast<double>(seconds) * iterations, benchmark::Counter::kIsRate);
    state.counters["samples"] = static_cast<double>(counts.samples);
    state.counters["uploaded"] = static_cast<double>(counts.readings_uploaded);
}

void BM_BuoyDay(benchmark::State& state) { simulate(state, sim::WiflyFault::none, 24 * 3600); }
BENCHMARK(BM_BuoyDay)->Unit(benchmark::kMillisecond)->UseRealTime();

// A module that never falls quiet: every byte of its chatter is received.
void BM_BuoyBabbling10Minutes(benchmark::State& state) { simulate(state, sim::WiflyFault::babbling, 600); }
BENCHMARK(BM_BuoyBabbling10Minutes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
