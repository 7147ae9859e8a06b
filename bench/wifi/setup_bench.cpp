// Wall time of the module network set-up against the responsive module model:
// the firmware's serverConf in a task, on the board, in virtual time.
#include <benchmark/benchmark.h>

#include "FreeRTOS.h"
#include "chip/system.h"
#include "config.h"
#include "sim/board/board.h"
#include "sim/world/network.h"
#include "sim/world/wifly_module.h"
#include "task.h"
#include "wifi_settings.h"

namespace {

constexpr std::uint64_t kSetups = 50;
constexpr std::uint64_t kSetupNs = 23'000'000'000ull;  // one set-up lasts about 22.5 s
volatile std::uint64_t g_setups_done;

void setup_loop(void*) {
    for (;;) {
        serverConf();
        g_setups_done = g_setups_done + 1;
    }
}

void BM_ServerConfAgainstResponsiveModule(benchmark::State& state) {
    std::uint64_t setups = 0;
    for (auto _ : state) {
        sim::Board board;
        sim::Network network(board.engine(), board.hub());
        sim::WiflyConfig config;
        config.network.ssid = NERIFON_WLAN_SSID;
        config.network.secret = NERIFON_WLAN_KEY;
        sim::WiflyModule module(board.engine(), board.peripherals().uart(0), &network, board.hub(), config);
        module.connect_reset_line(board.peripherals().gpio());
        g_setups_done = 0;
        board.boot([] {
            SystemInit();
            xTaskCreate(setup_loop, "setup", 500, nullptr, 3, nullptr);
            vTaskStartScheduler();
        });
        board.run_for_ns(kSetups * kSetupNs);
        setups += g_setups_done;
    }
    state.counters["setup_wall_us"] =
        benchmark::Counter(static_cast<double>(setups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["setups"] = static_cast<double>(setups);
}
BENCHMARK(BM_ServerConfAgainstResponsiveModule)->Unit(benchmark::kMillisecond);

}  // namespace
