// LPC17xx system control block: clocks, power, PLL0, flash accelerator.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

// name, offset, width in bits, access, reset value, count, address
#define LPC17XX_SYSCON_REGISTERS(X, ...)                          \
    X(__VA_ARGS__, FLASHCFG, 0x000, 32, rw, 0x0000303A, 1, 0x400FC000) \
    X(__VA_ARGS__, PLL0CON, 0x080, 32, rw, 0, 1, 0x400FC080)           \
    X(__VA_ARGS__, PLL0CFG, 0x084, 32, rw, 0, 1, 0x400FC084)           \
    X(__VA_ARGS__, PLL0STAT, 0x088, 32, ro, 0, 1, 0x400FC088)          \
    X(__VA_ARGS__, PLL0FEED, 0x08C, 32, wo, 0, 1, 0x400FC08C)          \
    X(__VA_ARGS__, PCONP, 0x0C4, 32, rw, 0x042887DE, 1, 0x400FC0C4)    \
    X(__VA_ARGS__, CCLKCFG, 0x104, 32, rw, 0, 1, 0x400FC104)           \
    X(__VA_ARGS__, USBCLKCFG, 0x108, 32, rw, 0, 1, 0x400FC108)         \
    X(__VA_ARGS__, CLKSRCSEL, 0x10C, 32, rw, 0, 1, 0x400FC10C)         \
    X(__VA_ARGS__, SCS, 0x1A0, 32, rw, 0, 1, 0x400FC1A0)               \
    X(__VA_ARGS__, PCLKSEL0, 0x1A8, 32, rw, 0, 1, 0x400FC1A8)          \
    X(__VA_ARGS__, PCLKSEL1, 0x1AC, 32, rw, 0, 1, 0x400FC1AC)          \
    X(__VA_ARGS__, CLKOUTCFG, 0x1C8, 32, rw, 0, 1, 0x400FC1C8)

LPC17XX_SYSCON_REGISTERS(CHIP_DESCRIPTOR, LPC_SC_BASE, )
LPC17XX_SYSCON_REGISTERS(CHIP_LOCK, LPC_SC_BASE, )

// SCS
inline constexpr uint32_t SCS_OSCRANGE = 1u << 4;
inline constexpr uint32_t SCS_OSCEN = 1u << 5;
inline constexpr uint32_t SCS_OSCSTAT = 1u << 6;

// PLL0CON, PLL0STAT, PLL0FEED
inline constexpr uint32_t PLL0CON_PLLE0 = 1u << 0;
inline constexpr uint32_t PLL0CON_PLLC0 = 1u << 1;
inline constexpr uint32_t PLL0CFG_MSEL_MASK = 0x7FFF;
inline constexpr uint32_t PLL0CFG_NSEL_SHIFT = 16;
inline constexpr uint32_t PLL0CFG_NSEL_MASK = 0xFF;
inline constexpr uint32_t PLL0STAT_PLLE0_STAT = 1u << 24;
inline constexpr uint32_t PLL0STAT_PLLC0_STAT = 1u << 25;
inline constexpr uint32_t PLL0STAT_PLOCK0 = 1u << 26;
inline constexpr uint32_t PLL0FEED_FIRST = 0xAA;
inline constexpr uint32_t PLL0FEED_SECOND = 0x55;

// CLKSRCSEL
inline constexpr uint32_t CLKSRCSEL_IRC = 0;
inline constexpr uint32_t CLKSRCSEL_MAIN_OSC = 1;
inline constexpr uint32_t CLKSRCSEL_RTC = 2;

// PLL0 limits
inline constexpr uint32_t PLL0_M_MIN = 6;
inline constexpr uint32_t PLL0_M_MAX = 512;
inline constexpr uint32_t PLL0_N_MAX = 32;
inline constexpr uint64_t PLL0_FCCO_MIN_HZ = 275000000;
inline constexpr uint64_t PLL0_FCCO_MAX_HZ = 550000000;
inline constexpr uint32_t CCLK_MAX_HZ = 100000000;

// CCLKCFG, USBCLKCFG, CLKOUTCFG, CLKSRCSEL field widths
inline constexpr uint32_t CCLKCFG_CCLKSEL_MASK = 0xFF;
inline constexpr uint32_t USBCLKCFG_MASK = 0xF;
inline constexpr uint32_t CLKOUTCFG_MASK = 0x1FF;
inline constexpr uint32_t CLKSRCSEL_MASK = 0x3;

// FLASHCFG
inline constexpr uint32_t FLASHCFG_RESERVED_MASK = 0x0FFF;
inline constexpr uint32_t FLASHCFG_FLASHTIM_MASK = 0xF000;
inline constexpr uint32_t FLASHCFG_FLASHTIM_SHIFT = 12;

// PCONP bits
inline constexpr uint32_t PCONP_PCTIM0 = 1u << 1;
inline constexpr uint32_t PCONP_PCTIM1 = 1u << 2;
inline constexpr uint32_t PCONP_PCUART0 = 1u << 3;
inline constexpr uint32_t PCONP_PCUART1 = 1u << 4;
inline constexpr uint32_t PCONP_PCPWM1 = 1u << 6;
inline constexpr uint32_t PCONP_PCI2C0 = 1u << 7;
inline constexpr uint32_t PCONP_PCSPI = 1u << 8;
inline constexpr uint32_t PCONP_PCRTC = 1u << 9;
inline constexpr uint32_t PCONP_PCSSP1 = 1u << 10;
inline constexpr uint32_t PCONP_PCADC = 1u << 12;
inline constexpr uint32_t PCONP_PCGPIO = 1u << 15;
inline constexpr uint32_t PCONP_PCI2C1 = 1u << 19;
inline constexpr uint32_t PCONP_PCSSP0 = 1u << 21;
inline constexpr uint32_t PCONP_PCUART3 = 1u << 25;
inline constexpr uint32_t PCONP_PCI2C2 = 1u << 26;

// PCLKSEL fields: two bits per peripheral.
inline constexpr uint32_t PCLKSEL_MASK = 0x3;
inline constexpr uint32_t PCLKSEL0_UART0_SHIFT = 6;
inline constexpr uint32_t PCLKSEL0_UART1_SHIFT = 8;
inline constexpr uint32_t PCLKSEL0_ADC_SHIFT = 24;
inline constexpr uint32_t PCLKSEL1_UART3_SHIFT = 18;
inline constexpr uint32_t PCLKSEL_CCLK_DIV_4 = 0;
inline constexpr uint32_t PCLKSEL_CCLK_DIV_1 = 1;
inline constexpr uint32_t PCLKSEL_CCLK_DIV_2 = 2;
inline constexpr uint32_t PCLKSEL_CCLK_DIV_8 = 3;

// Divider of the core clock that a PCLKSEL field value selects.
constexpr uint32_t pclksel_divider(uint32_t field) {
    switch (field & PCLKSEL_MASK) {
    case PCLKSEL_CCLK_DIV_1: return 1;
    case PCLKSEL_CCLK_DIV_2: return 2;
    case PCLKSEL_CCLK_DIV_8: return 8;
    default: return 4;
    }
}

// Clock sources
inline constexpr uint32_t IRC_HZ = 4000000;
inline constexpr uint32_t RTC_OSC_HZ = 32768;

}  // namespace lpc17xx
