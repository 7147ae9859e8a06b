// Boots the virtual board, runs the clock set-up and reports the clocks it
// produced and the virtual time it took.
#include <cstdio>

#include "chip/lpc17xx_syscon.h"
#include "chip/system.h"
#include "sim/board/board.h"

// Runs SystemInit on the virtual board, then reads the resulting clocks from the simulated SYSCON,
// not from the firmware's own variables; SystemCoreClock is printed beside them so the two views
// can be compared.
int main() {
    sim::Board board;
    // Only main_returned lets the report go on: after any other status the set-up is incomplete
    // and the registers would describe an unfinished state.
    const auto status = board.exec([] { SystemInit(); });
    if (status != sim::RunStatus::main_returned) {
        std::fprintf(stderr, "nerifon-clocks: SystemInit did not complete: %s\n", board.halt_reason().c_str());
        return 1;
    }
    auto& sc = board.peripherals().syscon();
    auto mhz = [](double hz) { return hz / 1e6; };
    std::printf("PLL0 F_CCO      %9.3f MHz\n", mhz(static_cast<double>(sc.pll0_fcco_hz())));
    std::printf("core clock      %9.3f MHz\n", mhz(sc.core_clock_hz()));
    // pclk_hz takes a register index and a bit shift that belong together: index 0 goes with
    // PCLKSEL0 shifts, index 1 with PCLKSEL1 shifts, as for UART3.
    std::printf("PCLK UART0      %9.3f MHz\n", mhz(sc.pclk_hz({0, lpc17xx::PCLKSEL0_UART0_SHIFT})));
    std::printf("PCLK UART1      %9.3f MHz\n", mhz(sc.pclk_hz({0, lpc17xx::PCLKSEL0_UART1_SHIFT})));
    std::printf("PCLK UART3      %9.3f MHz\n", mhz(sc.pclk_hz({1, lpc17xx::PCLKSEL1_UART3_SHIFT})));
    std::printf("PCLK ADC        %9.3f MHz\n", mhz(sc.pclk_hz({0, lpc17xx::PCLKSEL0_ADC_SHIFT})));
    std::printf("PCONP           0x%08X\n", sc.pconp());
    std::printf("SystemCoreClock %u Hz\n", static_cast<unsigned>(SystemCoreClock));
    std::printf("virtual time    %.3f us\n", static_cast<double>(board.engine().now_ns()) / 1e3);
    return 0;
}
