// The 12-bit A/D converter: set-up and single polled conversions.
#pragma once

#include <stdint.h>

inline constexpr uint32_t ADC_NUM = 8;
inline constexpr uint32_t ADC_OFFSET = 0x10;
inline constexpr uint32_t ADC_INDEX = 4;
inline constexpr uint32_t ADC_DONE = 0x80000000;
inline constexpr uint32_t ADC_OVERRUN = 0x40000000;
inline constexpr uint32_t ADC_ADINT = 0x00010000;
inline constexpr uint32_t ADC_CLK = 1000000;
inline constexpr uint32_t ADC_INTERRUPT_FLAG = 0;
inline constexpr uint32_t BURST_MODE = 0;

uint32_t ADCInit(uint32_t ADC_Clk);
uint32_t ADC0Read(uint8_t channelNum);
