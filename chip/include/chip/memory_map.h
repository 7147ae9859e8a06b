// LPC17xx memory map: base addresses of the blocks the firmware uses, and
// their interrupts.
#pragma once

#include <stdint.h>

#include "chip/lpc17xx_irq.h"

namespace lpc17xx {

inline constexpr uint32_t LPC_FLASH_BASE = 0x00000000;
inline constexpr uint32_t LPC_FLASH_SIZE = 0x80000;
inline constexpr uint32_t LPC_RAM_BASE = 0x10000000;
inline constexpr uint32_t LPC_RAM_SIZE = 0x8000;
inline constexpr uint32_t LPC_GPIO_BASE = 0x2009C000;
inline constexpr uint32_t LPC_APB0_BASE = 0x40000000;
inline constexpr uint32_t LPC_APB1_BASE = 0x40080000;

inline constexpr uint32_t LPC_UART0_BASE = LPC_APB0_BASE + 0x0C000;
inline constexpr uint32_t LPC_UART1_BASE = LPC_APB0_BASE + 0x10000;
inline constexpr uint32_t LPC_PINCON_BASE = LPC_APB0_BASE + 0x2C000;
inline constexpr uint32_t LPC_ADC_BASE = LPC_APB0_BASE + 0x34000;
inline constexpr uint32_t LPC_UART3_BASE = LPC_APB1_BASE + 0x1C000;
inline constexpr uint32_t LPC_SC_BASE = LPC_APB1_BASE + 0x7C000;

inline constexpr uint32_t SCS_BASE = 0xE000E000;
inline constexpr uint32_t SysTick_BASE = SCS_BASE + 0x0010;
inline constexpr uint32_t NVIC_BASE = SCS_BASE + 0x0100;
inline constexpr uint32_t SCB_BASE = SCS_BASE + 0x0D00;

// Bus windows: each APB peripheral has a 16 KiB slot, fast GPIO port n the
// 32 bytes from LPC_GPIO_BASE + n * LPC_GPIO_PORT_SIZE; the core's SysTick
// (CTRL to CALIB), NVIC (ISER to IPR) and SCB (CPUID to CPACR) blocks.
inline constexpr uint32_t LPC_APB_SLOT_SIZE = 0x4000;
inline constexpr uint32_t LPC_APB_SIZE = 0x80000;
inline constexpr uint32_t LPC_GPIO_PORT_SIZE = 0x20;
inline constexpr uint32_t SysTick_SIZE = 0x10;
inline constexpr uint32_t NVIC_SIZE = 0x3F0;
inline constexpr uint32_t SCB_SIZE = 0x90;

constexpr bool in_apb_slot(uint32_t base) {
    const bool on_apb0 = base >= LPC_APB0_BASE && base < LPC_APB0_BASE + LPC_APB_SIZE;
    const bool on_apb1 = base >= LPC_APB1_BASE && base < LPC_APB1_BASE + LPC_APB_SIZE;
    return (on_apb0 || on_apb1) && base % LPC_APB_SLOT_SIZE == 0;
}
static_assert(LPC_APB0_BASE + LPC_APB_SIZE == LPC_APB1_BASE);
static_assert(in_apb_slot(LPC_UART0_BASE) && in_apb_slot(LPC_UART1_BASE) && in_apb_slot(LPC_UART3_BASE));
static_assert(in_apb_slot(LPC_PINCON_BASE) && in_apb_slot(LPC_ADC_BASE) && in_apb_slot(LPC_SC_BASE));
static_assert(LPC_GPIO_BASE % LPC_GPIO_PORT_SIZE == 0);
static_assert(SysTick_BASE + SysTick_SIZE <= NVIC_BASE && NVIC_BASE + NVIC_SIZE <= SCB_BASE);

static_assert(LPC_UART0_BASE == 0x4000C000);
static_assert(LPC_UART1_BASE == 0x40010000);
static_assert(LPC_UART3_BASE == 0x4009C000);
static_assert(LPC_PINCON_BASE == 0x4002C000);
static_assert(LPC_ADC_BASE == 0x40034000);
static_assert(LPC_SC_BASE == 0x400FC000);

}  // namespace lpc17xx
