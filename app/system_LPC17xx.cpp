// Clock set-up of the LPC17xx: main oscillator, PLL0, CPU and peripheral
// clocks, peripheral power and flash access time.
#include <stdint.h>

#include "chip/core_cm3.h"
#include "chip/lpc17xx_syscon.h"
#include "chip/system.h"

using namespace lpc17xx;

namespace {

constexpr uint32_t CLOCK_SETUP = 1;
constexpr uint32_t XTAL = 12000000;
constexpr uint32_t OSC_CLK = XTAL;
constexpr uint32_t SCS_Val = 0x00000020;
constexpr uint32_t CLKSRCSEL_Val = 0x00000001;
constexpr uint32_t PLL0_SETUP = 1;
constexpr uint32_t PLL0CFG_Val = 0x00050063;
constexpr uint32_t CCLKCFG_Val = 0x00000003;
constexpr uint32_t PLL1_SETUP = 0;
[[maybe_unused]] constexpr uint32_t PLL1CFG_Val = 0x00000023;
constexpr uint32_t USBCLKCFG_Val = 0x00000000;
constexpr uint32_t PCLKSEL0_Val = 0x00000000;
constexpr uint32_t PCLKSEL1_Val = 0x00000000;
constexpr uint32_t PCONP_Val = 0x042887DE;
constexpr uint32_t CLKOUTCFG_Val = 0x00000000;
constexpr uint32_t FLASH_SETUP = 1;
constexpr uint32_t FLASHCFG_Val = 0x00004000;

constexpr uint32_t PLL0_M = (PLL0CFG_Val & PLL0CFG_MSEL_MASK) + 1;
constexpr uint32_t PLL0_N = ((PLL0CFG_Val >> PLL0CFG_NSEL_SHIFT) & PLL0CFG_NSEL_MASK) + 1;
constexpr uint64_t PLL0_FCCO_HZ = 2ull * PLL0_M * OSC_CLK / PLL0_N;
constexpr uint32_t CORE_CLK_HZ = static_cast<uint32_t>(PLL0_FCCO_HZ / (CCLKCFG_Val + 1));
static_assert(PLL0_FCCO_HZ >= PLL0_FCCO_MIN_HZ && PLL0_FCCO_HZ <= PLL0_FCCO_MAX_HZ, "PLL0 oscillator out of range");
static_assert(CORE_CLK_HZ <= CCLK_MAX_HZ, "core clock above the chip's maximum");

constexpr uint32_t PLL0_ENABLED_OR_CONNECTED = PLL0STAT_PLLE0_STAT | PLL0STAT_PLLC0_STAT;

void pll0_feed() {
    PLL0FEED.write(PLL0FEED_FIRST);
    PLL0FEED.write(PLL0FEED_SECOND);
}

}  // namespace

uint32_t SystemCoreClock = CORE_CLK_HZ;

void SystemInit(void) {
    if (CLOCK_SETUP) {
        SCS.write(SCS_Val);
        if (SCS_Val & SCS_OSCEN) {
            while ((SCS.read() & SCS_OSCSTAT) == 0) chip::busy_wait_hint();
        }
        CCLKCFG.write(CCLKCFG_Val);
        PCLKSEL0.write(PCLKSEL0_Val);
        PCLKSEL1.write(PCLKSEL1_Val);
        CLKSRCSEL.write(CLKSRCSEL_Val);

        if (PLL0_SETUP) {
            PLL0CFG.write(PLL0CFG_Val);
            pll0_feed();
            PLL0CON.write(PLL0CON_PLLE0);
            pll0_feed();
            while ((PLL0STAT.read() & PLL0STAT_PLOCK0) == 0) chip::busy_wait_hint();
            PLL0CON.write(PLL0CON_PLLE0 | PLL0CON_PLLC0);
            pll0_feed();
            while ((PLL0STAT.read() & PLL0_ENABLED_OR_CONNECTED) == 0) chip::busy_wait_hint();
        }

        if (!PLL1_SETUP) USBCLKCFG.write(USBCLKCFG_Val);
        PCONP.write(PCONP_Val);
        CLKOUTCFG.write(CLKOUTCFG_Val);
    }

    if (FLASH_SETUP) {
        FLASHCFG.write((FLASHCFG.read() & ~FLASHCFG_FLASHTIM_MASK) | FLASHCFG_Val);
    }
}
