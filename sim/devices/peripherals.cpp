#include "sim/devices/peripherals.h"

#include <stdexcept>

#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"

namespace sim {

using namespace lpc17xx;

Peripherals::Peripherals(Engine& engine, Cpu& cpu, Bus& bus, trace::Hub& hub, Cpu::HaltFn halt)
    : syscon_(std::make_unique<Syscon>(engine, halt)),
      pincon_(std::make_unique<Pincon>()),
      gpio_(std::make_unique<Gpio>(*pincon_, hub)),
      adc_(std::make_unique<Adc>(engine, cpu, *syscon_, std::move(halt), hub)) {
    uart0_ = std::make_unique<Uart>(
        UartConfig{0, LPC_UART0_BASE, UART0_IRQn, PCONP_PCUART0, {0, PCLKSEL0_UART0_SHIFT},
                   UART0_TXD_PINS, UART0_RXD_PINS, false},
        engine, cpu, *syscon_, *pincon_, hub);
    uart1_ = std::make_unique<Uart>(
        UartConfig{1, LPC_UART1_BASE, UART1_IRQn, PCONP_PCUART1, {0, PCLKSEL0_UART1_SHIFT},
                   UART1_TXD_PINS, UART1_RXD_PINS, true},
        engine, cpu, *syscon_, *pincon_, hub);
    uart3_ = std::make_unique<Uart>(
        UartConfig{3, LPC_UART3_BASE, UART3_IRQn, PCONP_PCUART3, {1, PCLKSEL1_UART3_SHIFT},
                   UART3_TXD_PINS, UART3_RXD_PINS, false},
        engine, cpu, *syscon_, *pincon_, hub);

    bus.map(LPC_SC_BASE, LPC_APB_SLOT_SIZE, *syscon_);
    bus.map(LPC_PINCON_BASE, LPC_APB_SLOT_SIZE, *pincon_);
    bus.map(LPC_GPIO_BASE, LPC_GPIO_PORT_SIZE, *gpio_);
    bus.map(LPC_UART0_BASE, LPC_APB_SLOT_SIZE, *uart0_);
    bus.map(LPC_UART1_BASE, LPC_APB_SLOT_SIZE, *uart1_);
    bus.map(LPC_UART3_BASE, LPC_APB_SLOT_SIZE, *uart3_);
    bus.map(LPC_ADC_BASE, LPC_APB_SLOT_SIZE, *adc_);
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
