// LPC17xx 12-bit A/D converter.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

inline constexpr chip::reg32<> AD0CR{LPC_ADC_BASE + 0x00};
inline constexpr chip::reg32<chip::access::ro> AD0GDR{LPC_ADC_BASE + 0x04};
inline constexpr chip::reg32<> AD0INTEN{LPC_ADC_BASE + 0x0C};
inline constexpr chip::reg32<chip::access::ro> AD0STAT{LPC_ADC_BASE + 0x30};

// AD0DR0 to AD0DR7
inline constexpr uint32_t ADC_DR_OFFSET = 0x10;
inline constexpr uint32_t ADC_DR_STRIDE = 4;
inline constexpr chip::reg32<chip::access::ro> AD0DR(uint32_t channel) {
    return {LPC_ADC_BASE + ADC_DR_OFFSET + ADC_DR_STRIDE * channel};
}

static_assert(AD0DR(7).address == 0x4003402C);
static_assert(AD0STAT.address == 0x40034030);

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
