// LPC17xx fast GPIO, port 0.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

inline constexpr chip::reg32<> FIO0DIR{LPC_GPIO_BASE + 0x00};
inline constexpr chip::reg32<> FIO0MASK{LPC_GPIO_BASE + 0x10};
inline constexpr chip::reg32<> FIO0PIN{LPC_GPIO_BASE + 0x14};
inline constexpr chip::reg32<chip::access::wo> FIO0SET{LPC_GPIO_BASE + 0x18};
inline constexpr chip::reg32<chip::access::wo> FIO0CLR{LPC_GPIO_BASE + 0x1C};

static_assert(FIO0CLR.address == 0x2009C01C);
static_assert(FIO0CLR.address + sizeof(uint32_t) == LPC_GPIO_BASE + LPC_GPIO_PORT_SIZE);

}  // namespace lpc17xx
