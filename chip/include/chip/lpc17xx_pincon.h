// LPC17xx pin connect block: pin function select.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

inline constexpr chip::reg32<> PINSEL0{LPC_PINCON_BASE + 0x00};
inline constexpr chip::reg32<> PINSEL1{LPC_PINCON_BASE + 0x04};
inline constexpr chip::reg32<> PINSEL2{LPC_PINCON_BASE + 0x08};
inline constexpr chip::reg32<> PINSEL3{LPC_PINCON_BASE + 0x0C};
inline constexpr chip::reg32<> PINSEL4{LPC_PINCON_BASE + 0x10};
inline constexpr chip::reg32<> PINMODE0{LPC_PINCON_BASE + 0x40};
inline constexpr chip::reg32<> PINMODE4{LPC_PINCON_BASE + 0x50};

static_assert(PINSEL4.address == 0x4002C010);

// Two bits per pin; pin n of a port half is field n % 16.
inline constexpr uint32_t PINSEL_FIELD_BITS = 2;
inline constexpr uint32_t PINSEL_FIELD_MASK = 0x3;
inline constexpr uint32_t PINSEL_GPIO = 0;
inline constexpr uint32_t PINSEL_FUNC_1 = 1;
inline constexpr uint32_t PINSEL_FUNC_2 = 2;
inline constexpr uint32_t PINSEL_FUNC_3 = 3;
inline constexpr uint32_t PINSEL_PINS_PER_REG = 16;
inline constexpr uint32_t PINSEL_REGS_PER_PORT = 2;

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

}  // namespace lpc17xx
