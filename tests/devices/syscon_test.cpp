#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "chip/lpc17xx_syscon.h"
#include "fixture.h"

namespace {

using namespace lpc17xx;
using devtest::run;

std::vector<std::pair<std::uint32_t, std::uint32_t>> writes_to_syscon(sim::Board& b) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& a : b.bus().accesses()) {
        if (a.write && a.address >= LPC_SC_BASE && a.address < LPC_SC_BASE + 0x4000) out.emplace_back(a.address, a.value);
    }
    return out;
}

TEST(SystemInit, WritesTheClockRegistersInOrder) {
    sim::Board b;
    b.bus().set_recording(true);
    run(b, [] { SystemInit(); });
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {SCS.address, 0x20},          {CCLKCFG.address, 3},        {PCLKSEL0.address, 0},
        {PCLKSEL1.address, 0},        {CLKSRCSEL.address, 1},      {PLL0CFG.address, 0x00050063},
        {PLL0FEED.address, 0xAA},     {PLL0FEED.address, 0x55},    {PLL0CON.address, 1},
        {PLL0FEED.address, 0xAA},     {PLL0FEED.address, 0x55},    {PLL0CON.address, 3},
        {PLL0FEED.address, 0xAA},     {PLL0FEED.address, 0x55},    {USBCLKCFG.address, 0},
        {PCONP.address, 0x042887DE},  {CLKOUTCFG.address, 0},      {FLASHCFG.address, 0x403A},
    };
    EXPECT_EQ(writes_to_syscon(b), expected);
}

TEST(SystemInit, Gives100MHzCoreAnd25MHzPeripherals) {
    sim::Board b;
    run(b, [] { SystemInit(); });
    auto& sc = b.peripherals().syscon();
    EXPECT_EQ(sc.pll0_fcco_hz(), 400'000'000u);
    EXPECT_TRUE(sc.pll0_connected());
    EXPECT_EQ(sc.core_clock_hz(), 100'000'000u);
    EXPECT_EQ(b.engine().core_clock_hz(), 100'000'000u);
    for (sim::PclkField f : {sim::PclkField{0, PCLKSEL0_UART0_SHIFT}, sim::PclkField{0, PCLKSEL0_ADC_SHIFT},
                             sim::PclkField{1, PCLKSEL1_UART3_SHIFT}})
        EXPECT_EQ(sc.pclk_hz(f), 25'000'000u);
    EXPECT_EQ(sc.pconp(), 0x042887DEu);
    EXPECT_EQ(SystemCoreClock, 100'000'000u);
    // Oscillator start-up then PLL lock: both waits take virtual time.
    EXPECT_GE(b.engine().now_ns(), sim::Syscon::kOscStartupNs + sim::Syscon::kPllLockNs);
}

TEST(Syscon, ResetState) {
    sim::Board b;
    std::uint32_t flashcfg = 0, pconp = 0, stat = 1;
    run(b, [&] {
        flashcfg = FLASHCFG.read();
        pconp = PCONP.read();
        stat = PLL0STAT.read();
    });
    EXPECT_EQ(flashcfg, sim::Syscon::kFlashcfgReset);
    EXPECT_EQ(pconp, 0x042887DEu);
    EXPECT_EQ(stat, 0u);
    EXPECT_EQ(b.engine().core_clock_hz(), IRC_HZ);
}

struct FeedCase {
    const char* name;
    std::vector<std::uint32_t> feed;  // 0x100 stands for an access to another SYSCON register
    bool takes_effect;
};

class Pll0Feed : public ::testing::TestWithParam<FeedCase> {};

TEST_P(Pll0Feed, ChangesTakeEffectOnlyAfterACorrectFeed) {
    sim::Board b;
    std::uint32_t stat = 0;
    run(b, [&] {
        PLL0CFG.write(0x00050063);
        PLL0CON.write(PLL0CON_PLLE0);
        for (std::uint32_t v : GetParam().feed) {
            if (v == 0x100) {
                (void)PCONP.read();
            } else {
                PLL0FEED.write(v);
            }
        }
        stat = PLL0STAT.read();
    });
    const std::uint32_t expected = GetParam().takes_effect ? 0x00050063 | PLL0STAT_PLLE0_STAT : 0;
    EXPECT_EQ(stat, expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Pll0Feed,
                         ::testing::Values(FeedCase{"correct", {0xAA, 0x55}, true},
                                           FeedCase{"reversed", {0x55, 0xAA}, false},
                                           FeedCase{"first_only", {0xAA}, false},
                                           FeedCase{"other_value_between", {0xAA, 0x00, 0x55}, false},
                                           FeedCase{"other_register_between", {0xAA, 0x100, 0x55}, false},
                                           FeedCase{"restarted", {0xAA, 0xAA, 0x55}, true}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LockCase {
    const char* name;
    std::uint32_t clksrcsel;
    std::uint32_t cfg;
    bool locks;
};

class Pll0Lock : public ::testing::TestWithParam<LockCase> {};

TEST_P(Pll0Lock, LocksOnlyWithTheOscillatorInRange) {
    sim::Board b;
    std::uint32_t before = 0, after = 0;
    run(b, [&] {
        CCLKCFG.write(5);  // keeps every connected case at or below 100 MHz
        SCS.write(SCS_OSCEN);
        while ((SCS.read() & SCS_OSCSTAT) == 0) chip::busy_wait_hint();
        CLKSRCSEL.write(GetParam().clksrcsel);
        PLL0CFG.write(GetParam().cfg);
        PLL0FEED.write(0xAA);
        PLL0FEED.write(0x55);
        PLL0CON.write(PLL0CON_PLLE0 | PLL0CON_PLLC0);  // connect asked before lock
        PLL0FEED.write(0xAA);
        PLL0FEED.write(0x55);
        before = PLL0STAT.read();
        devtest::wait_ns(2 * sim::Syscon::kPllLockNs);
        after = PLL0STAT.read();
    });
    EXPECT_EQ(before & (PLL0STAT_PLOCK0 | PLL0STAT_PLLC0_STAT), 0u);
    const std::uint32_t locked_connected = PLL0STAT_PLOCK0 | PLL0STAT_PLLC0_STAT;
    EXPECT_EQ(after & locked_connected, GetParam().locks ? locked_connected : 0u);
}

// F_CCO = 2 * M * Fin / N must lie within 275..550 MHz.
INSTANTIATE_TEST_SUITE_P(Settings, Pll0Lock,
                         ::testing::Values(LockCase{"osc_400MHz", CLKSRCSEL_MAIN_OSC, 0x00050063, true},
                                           LockCase{"osc_200MHz", CLKSRCSEL_MAIN_OSC, 0x00050031, false},
                                           LockCase{"osc_600MHz", CLKSRCSEL_MAIN_OSC, 0x0000018, false},
                                           LockCase{"irc_288MHz", CLKSRCSEL_IRC, 0x00000023, true},
                                           LockCase{"irc_550MHz", CLKSRCSEL_IRC, 0x00030112, true},
                                           LockCase{"irc_552MHz", CLKSRCSEL_IRC, 0x00000044, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Syscon, CoreClockBeforeConnectIsTheSourceOverTheDivider) {
    sim::Board b;
    std::uint32_t irc = 0, osc = 0;
    run(b, [&] {
        CCLKCFG.write(3);
        irc = sim::Board::current().engine().core_clock_hz();
        SCS.write(SCS_OSCEN);
        while ((SCS.read() & SCS_OSCSTAT) == 0) chip::busy_wait_hint();
        CLKSRCSEL.write(CLKSRCSEL_MAIN_OSC);
        osc = sim::Board::current().engine().core_clock_hz();
    });
    EXPECT_EQ(irc, 1'000'000u);
    EXPECT_EQ(osc, 3'000'000u);
}

TEST(Syscon, OscillatorBecomesStableAfterItsStartUpTime) {
    sim::Board b;
    std::uint64_t stable_after = 0;
    run(b, [&] {
        const std::uint64_t t0 = devtest::now_ns();
        SCS.write(SCS_OSCEN);
        while ((SCS.read() & SCS_OSCSTAT) == 0) chip::busy_wait_hint();
        stable_after = devtest::now_ns() - t0;
    });
    EXPECT_GE(stable_after, sim::Syscon::kOscStartupNs);
    EXPECT_LT(stable_after, sim::Syscon::kOscStartupNs + 10'000);
}

TEST(Syscon, OscillatorStartUpHoldsItsTimeAcrossAClockChange) {
    sim::Board b;
    std::uint64_t stable_after = 0;
    run(b, [&] {
        const std::uint64_t t0 = devtest::now_ns();
        SCS.write(SCS_OSCEN);
        CCLKCFG.write(3);  // the IRC over 4 while the oscillator starts
        while ((SCS.read() & SCS_OSCSTAT) == 0) chip::busy_wait_hint();
        stable_after = devtest::now_ns() - t0;
    });
    EXPECT_EQ(b.engine().core_clock_hz(), IRC_HZ / 4);
    EXPECT_GE(stable_after, sim::Syscon::kOscStartupNs);
    EXPECT_LT(stable_after, sim::Syscon::kOscStartupNs + 20'000);
}

TEST(Syscon, SelectingAStoppedOscillatorHalts) {
    sim::Board b;
    EXPECT_EQ(b.exec([] { CLKSRCSEL.write(CLKSRCSEL_MAIN_OSC); }), sim::RunStatus::halted);
    EXPECT_NE(b.halt_reason().find("core clock stopped"), std::string::npos) << b.halt_reason();
}

TEST(Syscon, FlashcfgKeepsItsLowBits) {
    sim::Board b;
    EXPECT_EQ(b.exec([] { FLASHCFG.write(0x4000); }), sim::RunStatus::halted);
    EXPECT_NE(b.halt_reason().find("FLASHCFG"), std::string::npos) << b.halt_reason();
    EXPECT_NE(b.halt_reason().find("written with 0x00004000: bits 11:0 must keep their value 0x03A"), std::string::npos)
        << b.halt_reason();
}

}  // namespace
