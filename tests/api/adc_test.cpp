// A/D converter set-up and single polled conversions on the board's model.
#include <gtest/gtest.h>

#include "adc.h"
#include "board_fixture.h"
#include "chip/lpc17xx_adc.h"
#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"

namespace drivers_test {
namespace {

using namespace lpc17xx;

// The tests run driver calls in the board's reset context, then check from outside what was
// returned, which registers were written in which order, and how the modelled converter was left.
// Set-up comes first, then the clock divider at several peripheral clocks, then conversions by
// channel and by result. This constant is the control word that set-up must leave, and the
// conversion tests derive their expected writes from it.
constexpr uint32_t kInitCr = 0x00200B01;  // 2 MHz at a 25 MHz peripheral clock

class AdcTest : public BoardTest {
protected:
    sim::Adc& adc() { return board.peripherals().adc(); }
    static uint32_t clkdiv(uint32_t cr) { return (cr >> AD0CR_CLKDIV_SHIFT) & AD0CR_CLKDIV_MASK; }
};

TEST_F(AdcTest, InitPowersRoutesAndWritesControlWithoutConverting) {
    uint32_t result = 0;
    uint32_t pconp = 0;
    std::vector<sim::Access> log;
    run([&] {
        record();
        result = ADCInit(2000000);
        log = stop_recording();
        pconp = PCONP.read();
    });
    EXPECT_EQ(result, 1u);
    EXPECT_NE(pconp & PCONP_PCADC, 0u);
    const std::vector<Write> w = as_writes(log);
    ASSERT_EQ(w.size(), 6u);
    // Only the address is compared, because the value also holds other bits of PCONP; the ADC's
    // own bit is checked through pconp above.
    EXPECT_EQ(w[0].address, PCONP.address);
    EXPECT_EQ(w[1], (Write{PINSEL0.address, 4, 0x0F000000}));
    // PINSEL1 passes through 0 before it takes its new value, so clearing and setting are two
    // writes whose order counts.
    EXPECT_EQ(w[2], (Write{PINSEL1.address, 4, 0}));
    EXPECT_EQ(w[3], (Write{PINSEL1.address, 4, 0x00154000}));
    EXPECT_EQ(w[4], (Write{PINSEL3.address, 4, 0xF0000000}));
    EXPECT_EQ(w[5], (Write{AD0CR.address, 4, kInitCr}));
    EXPECT_TRUE(at(log, AD0CR.address).size() == 1) << "AD0CR is written whole, never read";
    EXPECT_FALSE(adc().converting());
}

struct ClockCase {
    uint32_t pclk_field;
    uint32_t ADC_Clk;
    // The field holds the divisor less one, with the quotient rounded down: 25 MHz / 2 MHz gives
    // 12, stored as 11, so the converter really runs at about 2.08 MHz.
    uint32_t clkdiv;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << "field " << c.pclk_field << " " << c.ADC_Clk << " Hz"; }

class AdcClock : public AdcTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(AdcClock, DividerFitsTheFieldAndTheConverterLimit) {
    const ClockCase c = GetParam();
    uint32_t cr = 0;
    run([&] {
        PCLKSEL0.write(c.pclk_field << PCLKSEL0_ADC_SHIFT);
        ADCInit(c.ADC_Clk);
        cr = AD0CR.read();
    });
    EXPECT_EQ(clkdiv(cr), c.clkdiv);
    // With the divider masked out only power-on and channel 0 may remain, so a divider spilling
    // over its field would show here as stray bits.
    EXPECT_EQ(cr & ~(AD0CR_CLKDIV_MASK << AD0CR_CLKDIV_SHIFT), AD0CR_PDN | 1u);
    EXPECT_LE(adc().converter_clock_hz(), ADC_MAX_CLOCK_HZ);
}

// A rate of 0, or one too low for the field, ends at 255: 100 kHz from 100 MHz would need 999. A
// rate too high for the converter gets a larger divider: 13 MHz from 100 MHz rounds to 6, which
// means 14.3 MHz, so 7 and 12.5 MHz are expected.
INSTANTIATE_TEST_SUITE_P(Rates, AdcClock,
                         ::testing::Values(ClockCase{0, 2000000, 11}, ClockCase{1, 2000000, 49},
                                           ClockCase{0, ADC_CLK, 24}, ClockCase{3, ADC_CLK, 11},
                                           ClockCase{0, 0, 255}, ClockCase{1, 0, 255}, ClockCase{0, 1, 255},
                                           ClockCase{1, 100000, 255}, ClockCase{0, 25000000, 1},
                                           ClockCase{0, 100000000, 1}, ClockCase{1, 13000000, 7},
                                           ClockCase{2, 12500000, 3}));

TEST_F(AdcTest, FieldOneGivesExactlyTwoMegahertz) {
    run([] {
        PCLKSEL0.write(PCLKSEL_CCLK_DIV_1 << PCLKSEL0_ADC_SHIFT);
        ADCInit(2000000);
    });
    EXPECT_EQ(adc().converter_clock_hz(), 2000000u);
}

struct ChannelCase {
    uint8_t asked;
    // Differs from the asked channel when that is above 7: then channel 0 is converted.
    uint32_t converted;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << "channel " << static_cast<int>(c.asked); }

class AdcChannel : public AdcTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(AdcChannel, ConvertsTheChannelAndWaitsOnItsDataRegister) {
    const ChannelCase c = GetParam();
    constexpr double volts = 1.25;
    for (int ch = 0; ch < sim::Adc::kChannels; ++ch) {
        // The other channels get a different voltage, so converting the wrong one changes the
        // result.
        const double v = ch == static_cast<int>(c.converted) ? volts : 0.4;
        adc().set_input(ch, [v](sim::Cycles) { return v; });
    }
    uint32_t value = 0;
    std::vector<sim::Access> log;
    run([&] {
        ADCInit(2000000);
        record();
        value = ADC0Read(c.asked);
        log = stop_recording();
    });
    EXPECT_EQ(value, sim::Adc::code_for(volts));
    const uint32_t sel = 1u << c.converted;
    const uint32_t idle = kInitCr & ~AD0CR_SEL_MASK;
    // The old channel selection is cleared first, then the channel is selected and started, then
    // the start bits are taken away while the selection stays. For channel 5 the last write is
    // 0x00200B20.
    const std::vector<Write> expected = {{AD0CR.address, 4, idle},
                                         {AD0CR.address, 4, idle | sel | AD0CR_START_NOW},
                                         {AD0CR.address, 4, idle | sel}};
    EXPECT_EQ(as_writes(log), expected);
    const std::vector<sim::Access> polls = at(log, AD0DR(c.converted).address);
    ASSERT_FALSE(polls.empty());
    EXPECT_NE(polls.back().value & ADC_DONE, 0u);
    // Polling must stop at the first read that shows the conversion done. The bound is written i +
    // 1 < size so that the last poll is left out.
    for (size_t i = 0; i + 1 < polls.size(); ++i) EXPECT_EQ(polls[i].value & ADC_DONE, 0u);
    EXPECT_FALSE(adc().converting());
}

INSTANTIATE_TEST_SUITE_P(Channels, AdcChannel,
                         ::testing::Values(ChannelCase{0, 0}, ChannelCase{5, 5}, ChannelCase{7, 7},
                                           ChannelCase{8, 0}, ChannelCase{255, 0}));

struct ResultCase {
    double volts;
    bool overrun;
    uint32_t expected;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.volts << " V" << (c.overrun ? " overrun" : ""); }

class AdcResult : public AdcTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(AdcResult, KeepsOnlyTheTwelveResultBits) {
    const ResultCase c = GetParam();
    adc().set_input(0, [v = c.volts](sim::Cycles) { return v; });
    if (c.overrun) adc().force_overrun_next(0);
    // Starts at 1 so that a read that never stores its result cannot pass the cases expecting 0.
    uint32_t value = 1;
    uint32_t data = 0;
    run([&] {
        ADCInit(2000000);
        value = ADC0Read(0);
        data = AD0DR(0).read();
    });
    EXPECT_EQ(value, c.expected);
    // After an overrun the driver returns 0 whatever the data register holds, so the two are
    // compared only for a good conversion.
    if (!c.overrun) {
        EXPECT_EQ(value, (data >> ADC_DR_RESULT_SHIFT) & ADC_DR_RESULT_MASK);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, AdcResult,
                         ::testing::Values(ResultCase{3.3, false, 4095}, ResultCase{5.0, false, 4095},
                                           ResultCase{0.0, false, 0}, ResultCase{0.75, false, sim::Adc::code_for(0.75)},
                                           ResultCase{3.3, true, 0}, ResultCase{0.75, true, 0}));

}  // namespace
}  // namespace drivers_test
