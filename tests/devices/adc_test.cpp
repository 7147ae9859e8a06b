#include <gtest/gtest.h>

#include "chip/lpc17xx_adc.h"
#include "chip/lpc17xx_syscon.h"
#include "fixture.h"

namespace {

using namespace lpc17xx;
using devtest::run;

constexpr std::uint32_t kCr2MHz = 0x00200B01;  // channel 0, CLKDIV 11, PDN

void power_adc() { PCONP.set(PCONP_PCADC); }

std::uint32_t convert(std::uint32_t channel) {
    AD0CR.write((AD0CR.read() & ~(AD0CR_SEL_MASK | AD0CR_START_MASK)) | (1u << channel) | AD0CR_START_NOW);
    std::uint32_t dr;
    while (((dr = AD0DR(channel).read()) & ADC_DR_DONE) == 0) chip::busy_wait_hint();
    AD0CR.clear(AD0CR_START_MASK);
    return dr;
}

TEST(Adc, ConversionTakes65ConverterClocksAndSetsDone) {
    sim::Board b;
    b.peripherals().adc().set_input(0, [](sim::Cycles) { return 1.65; });
    sim::Cycles started = 0, done_seen = 0;
    std::uint32_t dr = 0, gdr = 0, dr_again = 0;
    run(b, [&] {
        SystemInit();
        power_adc();
        AD0CR.write(kCr2MHz);
        started = b.engine().now();
        AD0CR.write(kCr2MHz | AD0CR_START_NOW);
        while (((dr = AD0DR(0).read()) & ADC_DR_DONE) == 0) chip::busy_wait_hint();
        done_seen = b.engine().now();
        gdr = AD0GDR.read();
        dr_again = AD0DR(0).read();
    });
    // 65 clocks of 25 MHz / 12, in 100 MHz core cycles: 65 * 12 * 4.
    const sim::Cycles conversion = 65 * 12 * 4;
    const sim::Cycles write_cost = 4;
    EXPECT_GE(done_seen - started, write_cost + conversion);
    EXPECT_LE(done_seen - started, write_cost + conversion + 8);
    EXPECT_EQ(dr, ADC_DR_DONE | (2048u << ADC_DR_RESULT_SHIFT));
    EXPECT_EQ(gdr, ADC_DR_DONE | (2048u << ADC_DR_RESULT_SHIFT));
    EXPECT_EQ(dr_again, 2048u << ADC_DR_RESULT_SHIFT);  // reading cleared DONE
}

struct CodeCase {
    double volts;
    std::uint32_t code;
};

class AdcCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(AdcCode, ResultIsTheFlooredFractionOfTheReference) {
    sim::Board b;
    const double v = GetParam().volts;
    b.peripherals().adc().set_input(5, [v](sim::Cycles) { return v; });
    std::uint32_t dr = 0;
    run(b, [&] {
        SystemInit();
        power_adc();
        AD0CR.write(kCr2MHz);
        dr = convert(5);
    });
    EXPECT_EQ((dr >> ADC_DR_RESULT_SHIFT) & ADC_DR_RESULT_MASK, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Volts, AdcCode,
                         ::testing::Values(CodeCase{0.0, 0}, CodeCase{-0.2, 0}, CodeCase{0.75, 930},
                                           CodeCase{1.65, 2048}, CodeCase{3.2999, 4095}, CodeCase{3.3, 4095},
                                           CodeCase{5.0, 4095}));

TEST(Adc, UnreadResultOverwrittenSetsOverrun) {
    sim::Board b;
    std::uint32_t first = 0, second = 0, third = 0, forced = 0;
    run(b, [&] {
        SystemInit();
        power_adc();
        AD0CR.write(kCr2MHz);
        first = convert(0);
        AD0CR.write(kCr2MHz | AD0CR_START_NOW);
        devtest::wait_ns(100'000);  // two results, the first never read
        AD0CR.write(kCr2MHz | AD0CR_START_NOW);
        devtest::wait_ns(100'000);
        second = AD0DR(0).read();
        third = AD0DR(0).read();
        sim::Board::current().peripherals().adc().force_overrun_next(0);
        forced = convert(0);
    });
    EXPECT_EQ(first & ADC_DR_OVERRUN, 0u);
    EXPECT_EQ(second & (ADC_DR_DONE | ADC_DR_OVERRUN), ADC_DR_DONE | ADC_DR_OVERRUN);
    EXPECT_EQ(third & (ADC_DR_DONE | ADC_DR_OVERRUN), 0u);
    EXPECT_EQ(forced & (ADC_DR_DONE | ADC_DR_OVERRUN), ADC_DR_DONE | ADC_DR_OVERRUN);
}

TEST(Adc, ControlWriteClearsTheGlobalDone) {
    sim::Board b;
    b.peripherals().adc().set_input(0, [](sim::Cycles) { return 1.65; });
    std::uint32_t gdr = 0;
    run(b, [&] {
        SystemInit();
        power_adc();
        AD0CR.write(kCr2MHz);
        convert(0);  // each ends with a control write, and AD0GDR is never read between them
        convert(0);
        gdr = AD0GDR.read();
    });
    EXPECT_EQ(gdr, 2048u << ADC_DR_RESULT_SHIFT);  // neither DONE nor OVERRUN
}

struct OffCase {
    const char* name;
    bool power;
    std::uint32_t cr;
};

class AdcOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(AdcOff, NothingConvertsWithoutPowerAndPdn) {
    sim::Board b;
    std::uint32_t dr = 1;
    run(b, [&] {
        SystemInit();
        if (GetParam().power) power_adc();
        AD0CR.write(GetParam().cr | AD0CR_START_NOW);
        devtest::wait_ns(1'000'000);
        dr = AD0DR(0).read();
    });
    EXPECT_EQ(dr, 0u);
    EXPECT_FALSE(b.peripherals().adc().converting());
}

INSTANTIATE_TEST_SUITE_P(Cases, AdcOff,
                         ::testing::Values(OffCase{"unpowered", false, kCr2MHz},
                                           OffCase{"powered_down", true, kCr2MHz & ~AD0CR_PDN}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Adc, ConverterClockAbove13MHzHalts) {
    sim::Board b;
    const auto status = b.exec([] {
        SystemInit();
        power_adc();
        AD0CR.write(0x00200001 | AD0CR_START_NOW);  // CLKDIV 0: 25 MHz
    });
    EXPECT_EQ(status, sim::RunStatus::halted);
    EXPECT_NE(b.halt_reason().find("13 MHz"), std::string::npos) << b.halt_reason();
}

// Burst mode is not modelled: setting it halts, naming the bit, and no conversion starts.
TEST(Adc, BurstModeHaltsNamingTheBit) {
    sim::Board b;
    const auto status = b.exec([] {
        SystemInit();
        power_adc();
        AD0CR.write(kCr2MHz | AD0CR_BURST);
    });
    EXPECT_EQ(status, sim::RunStatus::halted);
    EXPECT_NE(b.halt_reason().find("AD0CR written with 0x"), std::string::npos) << b.halt_reason();
    EXPECT_NE(b.halt_reason().find("BURST, bit 16, is not modelled and must keep its value 0x0"), std::string::npos)
        << b.halt_reason();
    EXPECT_FALSE(b.peripherals().adc().converting());
}

}  // namespace
