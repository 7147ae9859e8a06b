#include <gtest/gtest.h>

#include "fixture.h"

namespace {

using devtest::run;

struct MaskCase {
    const char* name;
    std::uint32_t priority;  // NVIC_SetPriority value (5 bits)
    std::uint32_t basepri;
    bool taken;
};

class NvicBasepri : public ::testing::TestWithParam<MaskCase> {};

TEST_P(NvicBasepri, InterruptBeatsTheMaskOnlyWithHigherPriority) {
    sim::Board b;
    bool taken = false;
    devtest::on_timer0_irq = [&] {
        taken = true;
        cm3::NVIC_ICPR(0).write(1u << lpc17xx::TIMER0_IRQn);
    };
    run(b, [&] {
        NVIC_SetPriority(lpc17xx::TIMER0_IRQn, GetParam().priority);
        NVIC_EnableIRQ(lpc17xx::TIMER0_IRQn);
        __set_BASEPRI(GetParam().basepri);
        cm3::NVIC_ISPR(0).write(1u << lpc17xx::TIMER0_IRQn);
        const bool inside_mask = taken;
        __set_BASEPRI(0);
        taken = inside_mask;
    });
    EXPECT_EQ(taken, GetParam().taken);
}

// Priority fields are the upper five bits: 0 is 0x00, 31 is 0xF8.
INSTANTIATE_TEST_SUITE_P(Cases, NvicBasepri,
                         ::testing::Values(MaskCase{"prio0_under_0x28", 0, 0x28, true},
                                           MaskCase{"prio_0xF8_under_0x28", 31, 0x28, false},
                                           MaskCase{"prio_0x28_under_0x28", 5, 0x28, false},
                                           MaskCase{"prio_0x20_under_0x28", 4, 0x28, true},
                                           MaskCase{"prio_0xF8_unmasked", 31, 0, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
