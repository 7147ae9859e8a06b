// The normal buoy with the real image on the emulated core: simulated
// seconds per wall second, instructions per simulated minute and MIPS.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/buoy/buoy.h"

namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000ull;
const std::string kImage = std::string(NERIFON_IMAGE_DIR) + "/Nerifon.elf";

void simulate(benchmark::State& state, std::uint64_t seconds) {
    sim::image::ImageFigures figures;
    double wall = 0;
    for (auto _ : state) {
        sim::Buoy buoy(sim::BuoyConfig{});
        buoy.power_on_image(kImage);
        const auto start = std::chrono::steady_clock::now();
        if (buoy.run_for_ns(seconds * kSecondNs) == sim::RunStatus::halted) state.SkipWithError("the core halted");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures = buoy.image_core()->figures();
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double instructions = static_cast<double>(figures.instructions);
    state.counters["sim_s_per_s"] = static_cast<double>(seconds) * iterations / wall;
    state.counters["instr_per_sim_min"] = instructions / (static_cast<double>(seconds) / 60.0);
    state.counters["MIPS"] = instructions * iterations / wall / 1e6;
    state.counters["sleep_fraction"] = figures.sleep_fraction();
}

// Ten minutes five times, for the best of them on a busy machine, then an hour.
void BM_ImageBuoy10Minutes(benchmark::State& state) { simulate(state, 600); }
BENCHMARK(BM_ImageBuoy10Minutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_ImageBuoyHour(benchmark::State& state) { simulate(state, 3600); }
BENCHMARK(BM_ImageBuoyHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
