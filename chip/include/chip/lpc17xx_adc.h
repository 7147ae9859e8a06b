// LPC17xx 12-bit A/D converter.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

// The control, global data and channel data registers; the interrupt enable
// and status registers are the board's only (chip/register_map.h).
// name, offset, width in bits, access, reset value, count, address
#define LPC17XX_ADC_REGISTERS(X, ...)                  \
    X(__VA_ARGS__, AD0CR, 0x00, 32, rw, 0, 1, 0x40034000)  \
    X(__VA_ARGS__, AD0GDR, 0x04, 32, ro, 0, 1, 0x40034004) \
    X(__VA_ARGS__, AD0DR, 0x10, 32, ro, 0, 8, 0x40034010)

LPC17XX_ADC_REGISTERS(CHIP_DESCRIPTOR, LPC_ADC_BASE, )
LPC17XX_ADC_REGISTERS(CHIP_LOCK, LPC_ADC_BASE, )

// AD0DR0 to AD0DR7
inline constexpr uint32_t ADC_DR_OFFSET = AD0DR.address - LPC_ADC_BASE;
inline constexpr uint32_t ADC_DR_STRIDE = sizeof(uint32_t);
static_assert(AD0DR(7).address == 0x4003402C);

// AD0CR fields
inline constexpr uint32_t AD0CR_SEL_MASK = 0xFF;
inline constexpr uint32_t AD0CR_CLKDIV_SHIFT = 8;
inline constexpr uint32_t AD0CR_CLKDIV_MASK = 0xFF;
inline constexpr uint32_t AD0CR_BURST = 1u << 16;
inline constexpr uint32_t AD0CR_PDN = 1u << 21;
inline constexpr uint32_t AD0CR_START_SHIFT = 24;
inline constexpr uint32_t AD0CR_START_MASK = 0x7u << 24;
inline constexpr uint32_t AD0CR_START_NOW = 0x1u << 24;
inline constexpr uint32_t AD0CR_EDGE = 1u << 27;

// AD0DRn fields
inline constexpr uint32_t ADC_DR_RESULT_SHIFT = 4;
inline constexpr uint32_t ADC_DR_RESULT_MASK = 0xFFF;
inline constexpr uint32_t ADC_DR_OVERRUN = 1u << 30;
inline constexpr uint32_t ADC_DR_DONE = 1u << 31;

// AD0GDR channel field, AD0STAT, AD0INTEN
inline constexpr uint32_t ADC_GDR_CHN_SHIFT = 24;
inline constexpr uint32_t ADC_GDR_CHN_MASK = 0x7;
inline constexpr uint32_t AD0STAT_DONE_MASK = 0xFF;
inline constexpr uint32_t AD0STAT_OVERRUN_SHIFT = 8;
inline constexpr uint32_t AD0STAT_ADINT = 1u << 16;
inline constexpr uint32_t AD0INTEN_MASK = 0x1FF;
inline constexpr uint32_t AD0INTEN_ADGINTEN = 1u << 8;
inline constexpr uint32_t ADC_CHANNELS = 8;

// Reference voltage and result range
inline constexpr double ADC_VREF_VOLTS = 3.3;
inline constexpr uint32_t ADC_FULL_SCALE = 4096;

// Conversion length in converter clocks; the converter clock must not exceed 13 MHz.
inline constexpr uint32_t ADC_CONVERSION_CLOCKS = 65;
inline constexpr uint32_t ADC_MAX_CLOCK_HZ = 13000000;

}  // namespace lpc17xx
