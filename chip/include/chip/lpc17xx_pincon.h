// LPC17xx pin connect block: pin function select.
#pragma once

#include <stddef.h>

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

// The pin function selects; the pin modes are the board's only (chip/register_map.h).
// name, offset, width in bits, access, reset value, count, address
#define LPC17XX_PINCON_REGISTERS(X, ...)                  \
    X(__VA_ARGS__, PINSEL0, 0x00, 32, rw, 0, 1, 0x4002C000) \
    X(__VA_ARGS__, PINSEL1, 0x04, 32, rw, 0, 1, 0x4002C004) \
    X(__VA_ARGS__, PINSEL2, 0x08, 32, rw, 0, 1, 0x4002C008) \
    X(__VA_ARGS__, PINSEL3, 0x0C, 32, rw, 0, 1, 0x4002C00C) \
    X(__VA_ARGS__, PINSEL4, 0x10, 32, rw, 0, 1, 0x4002C010)

LPC17XX_PINCON_REGISTERS(CHIP_DESCRIPTOR, LPC_PINCON_BASE, )
LPC17XX_PINCON_REGISTERS(CHIP_LOCK, LPC_PINCON_BASE, )

// Two bits per pin; pin n of a port half is field n % 16.
inline constexpr uint32_t PINSEL_FIELD_BITS = 2;
inline constexpr uint32_t PINSEL_FIELD_MASK = 0x3;
inline constexpr uint32_t PINSEL_GPIO = 0;
inline constexpr uint32_t PINSEL_FUNC_1 = 1;
inline constexpr uint32_t PINSEL_FUNC_2 = 2;
inline constexpr uint32_t PINSEL_FUNC_3 = 3;
inline constexpr uint32_t PINSEL_PINS_PER_REG = 16;
inline constexpr uint32_t PINSEL_REGS_PER_PORT = 2;
inline constexpr uint32_t PINSEL_PINS_PER_PORT = PINSEL_PINS_PER_REG * PINSEL_REGS_PER_PORT;

// Pin functions used by the drivers (clear the mask, then set the value).
inline constexpr uint32_t PINSEL0_P0_0_P0_1_MASK = 0x0000000F;   // TXD3, RXD3
inline constexpr uint32_t PINSEL0_P0_0_P0_1_UART3 = 0x0000000A;
inline constexpr uint32_t PINSEL0_P0_2_P0_3_MASK = 0x000000F0;   // TXD0, RXD0
inline constexpr uint32_t PINSEL0_P0_2_P0_3_UART0 = 0x00000050;
inline constexpr uint32_t PINSEL4_P2_0_P2_1_MASK = 0x0000000F;   // TXD1, RXD1
inline constexpr uint32_t PINSEL4_P2_0_P2_1_UART1 = 0x0000000A;
inline constexpr uint32_t PINSEL0_P0_12_P0_13_FUNC3 = 0x0F000000;
inline constexpr uint32_t PINSEL1_P0_23_P0_26_MASK = 0x003FC000;  // AD0.0 to AD0.3
inline constexpr uint32_t PINSEL1_P0_23_P0_26_AD0 = 0x00154000;
inline constexpr uint32_t PINSEL3_P1_30_P1_31_AD0 = 0xF0000000;   // AD0.4, AD0.5

// A pin and the PINSEL function that gives it to a signal.
struct pin_function {
    uint32_t port;
    uint32_t pin;
    uint32_t function;
};

// PINSEL register (0 for PINSEL0) and bit position of a pin's field.
constexpr uint32_t pinsel_register(uint32_t port, uint32_t pin) {
    return port * PINSEL_REGS_PER_PORT + pin / PINSEL_PINS_PER_REG;
}
constexpr uint32_t pinsel_register(chip::reg32<> reg) { return (reg.address - PINSEL0.address) / sizeof(uint32_t); }
constexpr uint32_t pinsel_shift(uint32_t pin) { return PINSEL_FIELD_BITS * (pin % PINSEL_PINS_PER_REG); }
constexpr uint32_t pinsel_value(pin_function p) { return p.function << pinsel_shift(p.pin); }
constexpr uint32_t pinsel_mask(pin_function p) { return PINSEL_FIELD_MASK << pinsel_shift(p.pin); }

// The pins each UART's TXD and RXD can be routed to, in PINSEL0 to PINSEL4.
inline constexpr pin_function UART0_TXD_PINS[] = {{0, 2, PINSEL_FUNC_1}};
inline constexpr pin_function UART0_RXD_PINS[] = {{0, 3, PINSEL_FUNC_1}};
inline constexpr pin_function UART1_TXD_PINS[] = {{0, 15, PINSEL_FUNC_1}, {2, 0, PINSEL_FUNC_2}};
inline constexpr pin_function UART1_RXD_PINS[] = {{0, 16, PINSEL_FUNC_1}, {2, 1, PINSEL_FUNC_2}};
inline constexpr pin_function UART3_TXD_PINS[] = {{0, 0, PINSEL_FUNC_2}, {0, 25, PINSEL_FUNC_3}};
inline constexpr pin_function UART3_RXD_PINS[] = {{0, 1, PINSEL_FUNC_2}, {0, 26, PINSEL_FUNC_3}};

// A route names a peripheral function of a pin that PINSEL0 to PINSEL4 hold.
template <size_t N>
constexpr bool valid_routes(const pin_function (&pins)[N]) {
    for (const pin_function& p : pins) {
        if (p.function == PINSEL_GPIO || p.function > PINSEL_FIELD_MASK) return false;
        if (p.pin >= PINSEL_PINS_PER_PORT || pinsel_register(p.port, p.pin) > pinsel_register(PINSEL4)) return false;
    }
    return true;
}
static_assert(valid_routes(UART0_TXD_PINS) && valid_routes(UART0_RXD_PINS));
static_assert(valid_routes(UART1_TXD_PINS) && valid_routes(UART1_RXD_PINS));
static_assert(valid_routes(UART3_TXD_PINS) && valid_routes(UART3_RXD_PINS));

// The drivers' pin settings are these routes.
constexpr bool sets_pair(chip::reg32<> pinsel, uint32_t mask, uint32_t value, pin_function txd, pin_function rxd) {
    const uint32_t reg = pinsel_register(pinsel);
    return pinsel_register(txd.port, txd.pin) == reg && pinsel_register(rxd.port, rxd.pin) == reg &&
           (pinsel_mask(txd) | pinsel_mask(rxd)) == mask && (pinsel_value(txd) | pinsel_value(rxd)) == value;
}
static_assert(sets_pair(PINSEL0, PINSEL0_P0_2_P0_3_MASK, PINSEL0_P0_2_P0_3_UART0, UART0_TXD_PINS[0], UART0_RXD_PINS[0]));
static_assert(sets_pair(PINSEL4, PINSEL4_P2_0_P2_1_MASK, PINSEL4_P2_0_P2_1_UART1, UART1_TXD_PINS[1], UART1_RXD_PINS[1]));
static_assert(sets_pair(PINSEL0, PINSEL0_P0_0_P0_1_MASK, PINSEL0_P0_0_P0_1_UART3, UART3_TXD_PINS[0], UART3_RXD_PINS[0]));

}  // namespace lpc17xx
