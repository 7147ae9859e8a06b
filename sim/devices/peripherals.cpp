#include "sim/devices/peripherals.h"

#include <stdexcept>

#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"
#include "sim/board/board.h"

namespace sim {

using namespace lpc17xx;

namespace {
// Each APB peripheral occupies a 16 KiB slot; fast GPIO port 0 is 32 bytes.
constexpr std::uint32_t kApbSlot = 0x4000;
constexpr std::uint32_t kGpioPortBytes = 0x20;

void halt_board(std::string reason) { Board::current().halt(std::move(reason)); }
}  // namespace

Peripherals::Peripherals(Engine& engine, Cpu& cpu, Bus& bus, trace::Hub& hub)
    : syscon_(std::make_unique<Syscon>(engine, halt_board)),
      pincon_(std::make_unique<Pincon>()),
      gpio_(std::make_unique<Gpio>(*pincon_, hub)),
      adc_(std::make_unique<Adc>(engine, cpu, *syscon_, halt_board, hub)) {
    uart0_ = std::make_unique<Uart>(
        UartConfig{0, LPC_UART0_BASE, UART0_IRQn, PCONP_PCUART0, {0, PCLKSEL0_UART0_SHIFT},
                   {{0, 2, PINSEL_FUNC_1}}, {{0, 3, PINSEL_FUNC_1}}, false},
        engine, cpu, *syscon_, *pincon_, hub);
    uart1_ = std::make_unique<Uart>(
        UartConfig{1, LPC_UART1_BASE, UART1_IRQn, PCONP_PCUART1, {0, PCLKSEL0_UART1_SHIFT},
                   {{0, 15, PINSEL_FUNC_1}, {2, 0, PINSEL_FUNC_2}}, {{0, 16, PINSEL_FUNC_1}, {2, 1, PINSEL_FUNC_2}},
                   true},
        engine, cpu, *syscon_, *pincon_, hub);
    uart3_ = std::make_unique<Uart>(
        UartConfig{3, LPC_UART3_BASE, UART3_IRQn, PCONP_PCUART3, {1, PCLKSEL1_UART3_SHIFT},
                   {{0, 0, PINSEL_FUNC_2}, {0, 25, PINSEL_FUNC_3}}, {{0, 1, PINSEL_FUNC_2}, {0, 26, PINSEL_FUNC_3}},
                   false},
        engine, cpu, *syscon_, *pincon_, hub);

    bus.map(LPC_SC_BASE, kApbSlot, *syscon_);
    bus.map(LPC_PINCON_BASE, kApbSlot, *pincon_);
    bus.map(LPC_GPIO_BASE, kGpioPortBytes, *gpio_);
    bus.map(LPC_UART0_BASE, kApbSlot, *uart0_);
    bus.map(LPC_UART1_BASE, kApbSlot, *uart1_);
    bus.map(LPC_UART3_BASE, kApbSlot, *uart3_);
    bus.map(LPC_ADC_BASE, kApbSlot, *adc_);
}

Peripherals::~Peripherals() = default;

Uart& Peripherals::uart(int port) {
    switch (port) {
        case 0: return *uart0_;
        case 1: return *uart1_;
        case 3: return *uart3_;
        default: throw std::out_of_range("no UART" + std::to_string(port) + " on this board");
    }
}

}  // namespace sim
