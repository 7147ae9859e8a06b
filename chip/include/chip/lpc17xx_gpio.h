// LPC17xx fast GPIO, port 0.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

// name, offset, width in bits, access, reset value, count, address
#define LPC17XX_GPIO0_REGISTERS(X, ...)                   \
    X(__VA_ARGS__, FIO0DIR, 0x00, 32, rw, 0, 1, 0x2009C000)  \
    X(__VA_ARGS__, FIO0MASK, 0x10, 32, rw, 0, 1, 0x2009C010) \
    X(__VA_ARGS__, FIO0PIN, 0x14, 32, rw, 0, 1, 0x2009C014)  \
    X(__VA_ARGS__, FIO0SET, 0x18, 32, rw, 0, 1, 0x2009C018)  \
    X(__VA_ARGS__, FIO0CLR, 0x1C, 32, wo, 0, 1, 0x2009C01C)

LPC17XX_GPIO0_REGISTERS(CHIP_DESCRIPTOR, LPC_GPIO_BASE, )
LPC17XX_GPIO0_REGISTERS(CHIP_LOCK, LPC_GPIO_BASE, )

static_assert(FIO0CLR.address + sizeof(uint32_t) == LPC_GPIO_BASE + LPC_GPIO_PORT_SIZE);

}  // namespace lpc17xx
