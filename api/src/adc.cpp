// A/D converter: power, pins, converter clock, and single software-started
// conversions polled to completion.
#include "adc.h"

#include "chip/core_cm3.h"
#include "chip/lpc17xx_adc.h"
#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"
#include "chip/system.h"

namespace {

using namespace lpc17xx;

static_assert(ADC_OFFSET == ADC_DR_OFFSET && ADC_INDEX == ADC_DR_STRIDE);
static_assert(ADC_DONE == ADC_DR_DONE && ADC_OVERRUN == ADC_DR_OVERRUN);

constexpr uint32_t ADC_CHANNEL_DEFAULT = 0;
constexpr uint32_t CLKDIV_MAX = AD0CR_CLKDIV_MASK;

// CLKDIV = pclk / ADC_Clk - 1, rounding down, kept within the 8-bit field
// and never giving a converter clock above the chip's limit. A zero rate
// asks for the slowest clock.
uint32_t clock_divider(uint32_t pclk, uint32_t ADC_Clk) {
    uint32_t divider = (ADC_Clk == 0) ? CLKDIV_MAX + 1 : pclk / ADC_Clk;
    const uint32_t fastest = (pclk + ADC_MAX_CLOCK_HZ - 1) / ADC_MAX_CLOCK_HZ;
    if (divider < fastest) {
        divider = fastest;
    }
    if (divider < 1) {
        divider = 1;
    }
    if (divider > CLKDIV_MAX + 1) {
        divider = CLKDIV_MAX + 1;
    }
    return divider - 1;
}

}  // namespace

uint32_t ADCInit(uint32_t ADC_Clk) {
    PCONP.set(PCONP_PCADC);

    PINSEL0.set(PINSEL0_P0_12_P0_13_FUNC3);
    PINSEL1.clear(PINSEL1_P0_23_P0_26_MASK);
    PINSEL1.set(PINSEL1_P0_23_P0_26_AD0);
    PINSEL3.set(PINSEL3_P1_30_P1_31_AD0);

    const uint32_t field = (PCLKSEL0.read() >> PCLKSEL0_ADC_SHIFT) & PCLKSEL_MASK;
    const uint32_t pclk = SystemCoreClock / pclksel_divider(field);

    AD0CR.write((1u << ADC_CHANNEL_DEFAULT) | (clock_divider(pclk, ADC_Clk) << AD0CR_CLKDIV_SHIFT) |
                AD0CR_PDN);
    return 1;
}

uint32_t ADC0Read(uint8_t channelNum) {
    if (channelNum >= ADC_NUM) {
        channelNum = ADC_CHANNEL_DEFAULT;
    }

    AD0CR.clear(AD0CR_SEL_MASK);
    AD0CR.set((1u << channelNum) | AD0CR_START_NOW);

    const chip::reg32<chip::access::ro> data{LPC_ADC_BASE + ADC_OFFSET + ADC_INDEX * channelNum};
    uint32_t regVal = data.read();
    while ((regVal & ADC_DONE) == 0) {
        chip::busy_wait_hint();
        regVal = data.read();
    }

    AD0CR.clear(AD0CR_START_MASK);

    if (regVal & ADC_OVERRUN) {
        return 0;
    }
    return (regVal >> ADC_DR_RESULT_SHIFT) & ADC_DR_RESULT_MASK;
}
