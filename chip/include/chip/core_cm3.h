// Cortex-M3 core peripherals (NVIC, SCB, SysTick) and the core functions the
// firmware needs, written for this project.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace cm3 {

using chip::access;

// SysTick
inline constexpr chip::reg32<> SYST_CSR{lpc17xx::SysTick_BASE + 0x0};
inline constexpr chip::reg32<> SYST_RVR{lpc17xx::SysTick_BASE + 0x4};
inline constexpr chip::reg32<> SYST_CVR{lpc17xx::SysTick_BASE + 0x8};
inline constexpr chip::reg32<access::ro> SYST_CALIB{lpc17xx::SysTick_BASE + 0xC};
inline constexpr uint32_t SYST_CSR_ENABLE = 1u << 0;
inline constexpr uint32_t SYST_CSR_TICKINT = 1u << 1;
inline constexpr uint32_t SYST_CSR_CLKSOURCE = 1u << 2;
inline constexpr uint32_t SYST_CSR_COUNTFLAG = 1u << 16;
inline constexpr uint32_t SYST_RVR_MAX = 0x00FFFFFF;
static_assert(SYST_CALIB.address + sizeof(uint32_t) == lpc17xx::SysTick_BASE + lpc17xx::SysTick_SIZE);

// NVIC: n selects the 32-interrupt word, IPR is byte-addressed.
constexpr chip::reg32<> NVIC_ISER(uint32_t n) { return {lpc17xx::NVIC_BASE + 0x000 + 4 * n}; }
constexpr chip::reg32<> NVIC_ICER(uint32_t n) { return {lpc17xx::NVIC_BASE + 0x080 + 4 * n}; }
constexpr chip::reg32<> NVIC_ISPR(uint32_t n) { return {lpc17xx::NVIC_BASE + 0x100 + 4 * n}; }
constexpr chip::reg32<> NVIC_ICPR(uint32_t n) { return {lpc17xx::NVIC_BASE + 0x180 + 4 * n}; }
constexpr chip::reg32<access::ro> NVIC_IABR(uint32_t n) { return {lpc17xx::NVIC_BASE + 0x200 + 4 * n}; }
constexpr chip::reg8<> NVIC_IPR(uint32_t irq) { return {lpc17xx::NVIC_BASE + 0x300 + irq}; }
static_assert(NVIC_ISER(0).address == 0xE000E100);
static_assert(NVIC_ICPR(1).address == 0xE000E284);
static_assert(NVIC_IPR(8).address == 0xE000E408);
static_assert(NVIC_IPR(lpc17xx::LPC_IRQ_COUNT - 1).address < lpc17xx::NVIC_BASE + lpc17xx::NVIC_SIZE);

// SCB
inline constexpr chip::reg32<access::ro> SCB_CPUID{lpc17xx::SCB_BASE + 0x00};
inline constexpr chip::reg32<> SCB_ICSR{lpc17xx::SCB_BASE + 0x04};
inline constexpr chip::reg32<> SCB_VTOR{lpc17xx::SCB_BASE + 0x08};
inline constexpr chip::reg32<> SCB_AIRCR{lpc17xx::SCB_BASE + 0x0C};
inline constexpr chip::reg32<> SCB_SHPR1{lpc17xx::SCB_BASE + 0x18};
inline constexpr chip::reg32<> SCB_SHPR2{lpc17xx::SCB_BASE + 0x1C};
inline constexpr chip::reg32<> SCB_SHPR3{lpc17xx::SCB_BASE + 0x20};
inline constexpr chip::reg32<> SCB_SHCSR{lpc17xx::SCB_BASE + 0x24};
static_assert(SCB_ICSR.address == 0xE000ED04);
static_assert(SCB_SHPR3.address == 0xE000ED20);
static_assert(SCB_SHCSR.address < lpc17xx::SCB_BASE + lpc17xx::SCB_SIZE);
inline constexpr uint32_t SCB_ICSR_PENDSTCLR = 1u << 25;
inline constexpr uint32_t SCB_ICSR_PENDSTSET = 1u << 26;
inline constexpr uint32_t SCB_ICSR_PENDSVCLR = 1u << 27;
inline constexpr uint32_t SCB_ICSR_PENDSVSET = 1u << 28;
inline constexpr uint32_t SCB_ICSR_VECTACTIVE_MASK = 0x1FF;
// SHPR3 holds PendSV (bits 23:16) and SysTick (bits 31:24); SHPR2 SVCall (31:24).
inline constexpr uint32_t SCB_SHPR3_PENDSV_SHIFT = 16;
inline constexpr uint32_t SCB_SHPR3_SYSTICK_SHIFT = 24;
inline constexpr uint32_t SCB_SHPR2_SVCALL_SHIFT = 24;

// Exception numbers
inline constexpr int EXC_RESET = 1;
inline constexpr int EXC_NMI = 2;
inline constexpr int EXC_HARDFAULT = 3;
inline constexpr int EXC_MEMMANAGE = 4;
inline constexpr int EXC_BUSFAULT = 5;
inline constexpr int EXC_USAGEFAULT = 6;
inline constexpr int EXC_SVCALL = 11;
inline constexpr int EXC_DEBUGMON = 12;
inline constexpr int EXC_PENDSV = 14;
inline constexpr int EXC_SYSTICK = 15;
inline constexpr int EXC_IRQ0 = 16;

}  // namespace cm3

// Core functions with their customary names.
void NVIC_EnableIRQ(lpc17xx::IRQn_Type irq);
void NVIC_DisableIRQ(lpc17xx::IRQn_Type irq);
void NVIC_SetPriority(lpc17xx::IRQn_Type irq, uint32_t priority);

uint32_t __get_BASEPRI(void);
void __set_BASEPRI(uint32_t value);
uint32_t __get_PRIMASK(void);
void __set_PRIMASK(uint32_t value);
void __enable_irq(void);
void __disable_irq(void);

namespace chip {
// Called in every software polling loop. Nothing on the chip; on the virtual
// board it lets time run to the next event.
void busy_wait_hint();
}  // namespace chip
