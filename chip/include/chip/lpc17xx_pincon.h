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

static_assert(PINSEL4.address == 0x4002C010);

// Two bits per pin; pin n of a port half is field n % 16.
inline constexpr uint32_t PINSEL_FIELD_BITS = 2;
inline constexpr uint32_t PINSEL_FIELD_MASK = 0x3;
inline constexpr uint32_t PINSEL_GPIO = 0;

}  // namespace lpc17xx
