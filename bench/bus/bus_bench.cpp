// Cost of one modelled register access through the firmware's path
// (chip::reg -> board -> bus -> device model), with and without recording.
#include <benchmark/benchmark.h>

#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_uart.h"
#include "sim/board/board.h"

namespace {

constexpr benchmark::IterationCount kRecordedIterations = 2'000'000;

void BM_RegisterRead(benchmark::State& state) {
    sim::Board board;
    board.bus().set_recording(state.range(0) != 0);
    board.exec([&] {
        for (auto _ : state) benchmark::DoNotOptimize(lpc17xx::FIO0PIN.read());
    });
}

void BM_UartStatusRead(benchmark::State& state) {
    sim::Board board;
    board.exec([&] {
        for (auto _ : state) benchmark::DoNotOptimize(lpc17xx::UART0.LSR.read());
    });
}

void BM_RegisterWrite(benchmark::State& state) {
    sim::Board board;
    board.bus().set_recording(state.range(0) != 0);
    board.exec([&] {
        std::uint8_t v = 0;
        for (auto _ : state) lpc17xx::UART0.SCR.write(v++);
    });
}

}  // namespace

BENCHMARK(BM_RegisterRead)->Arg(0)->ArgName("recording");
BENCHMARK(BM_RegisterRead)->Arg(1)->ArgName("recording")->Iterations(kRecordedIterations);
BENCHMARK(BM_UartStatusRead);
BENCHMARK(BM_RegisterWrite)->Arg(0)->ArgName("recording");
BENCHMARK(BM_RegisterWrite)->Arg(1)->ArgName("recording")->Iterations(kRecordedIterations);

BENCHMARK_MAIN();
