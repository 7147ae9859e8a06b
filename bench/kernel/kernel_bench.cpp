// Speed of the kernel on the virtual board: simulated seconds per wall
// second for an idle system and for two tasks trading an item every tick,
// and the wall cost of one context switch.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "FreeRTOS.h"
#include "chip/system.h"
#include "queue.h"
#include "sim/board/board.h"
#include "task.h"

namespace {

xQueueHandle g_queue;
std::uint64_t g_switches;

// Wakes once a second of ticks, as the sampling task once a minute.
void sleeper(void*) {
    for (;;) vTaskDelay(1000);
}

void producer(void*) {
    for (int i = 0;; ++i) {
        vTaskDelay(1);
        xQueueSendToBack(g_queue, &i, 0);
    }
}

void consumer(void*) {
    int item = 0;
    for (;;) xQueueReceive(g_queue, &item, portMAX_DELAY);
}

void yielder(void*) {
    for (;;) {
        ++g_switches;
        taskYIELD();
    }
}

void boot(sim::Board& board, void (*setup)()) {
    board.boot([setup] {
        SystemInit();
        setup();
        vTaskStartScheduler();
    });
    board.run_for_ms(1);
}

void report_simulated_seconds(benchmark::State& state, sim::Board& board, std::uint64_t start_ns) {
    const double simulated_s = static_cast<double>(board.engine().now_ns() - start_ns) * 1e-9;
    state.counters["sim_s_per_wall_s"] = benchmark::Counter(simulated_s, benchmark::Counter::kIsRate);
}

void BM_IdleSystem(benchmark::State& state) {
    sim::Board board;
    boot(board, [] { xTaskCreate(sleeper, "sleeper", 200, NULL, 2, NULL); });
    const std::uint64_t start_ns = board.engine().now_ns();
    for (auto _ : state) board.run_for_ms(60'000);  // a sampling period
    report_simulated_seconds(state, board, start_ns);
}
BENCHMARK(BM_IdleSystem)->Unit(benchmark::kMillisecond);

void BM_QueueEveryTick(benchmark::State& state) {
    sim::Board board;
    boot(board, [] {
        g_queue = xQueueCreate(5, sizeof(int));
        xTaskCreate(consumer, "consumer", 200, NULL, 3, NULL);
        xTaskCreate(producer, "producer", 200, NULL, 2, NULL);
    });
    const std::uint64_t start_ns = board.engine().now_ns();
    for (auto _ : state) board.run_for_ms(1000);
    report_simulated_seconds(state, board, start_ns);
}
BENCHMARK(BM_QueueEveryTick)->Unit(benchmark::kMillisecond);

// Two tasks of equal priority hand the processor to each other.
void BM_ContextSwitch(benchmark::State& state) {
    sim::Board board;
    boot(board, [] {
        xTaskCreate(yielder, "ping", 200, NULL, 2, NULL);
        xTaskCreate(yielder, "pong", 200, NULL, 2, NULL);
    });
    g_switches = 0;
    for (auto _ : state) board.run_for_ms(1);
    state.counters["switches_per_s"] = benchmark::Counter(static_cast<double>(g_switches), benchmark::Counter::kIsRate);
    state.counters["ns_per_switch"] = benchmark::Counter(static_cast<double>(g_switches),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ContextSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
