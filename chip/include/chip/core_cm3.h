// Cortex-M3 core peripherals (NVIC, SCB, SysTick) and the core functions the
// firmware needs, written for this project.
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace cm3 {

// The core blocks' registers the firmware uses; the others are the board's
// only (chip/register_map.h).
// name, offset, width in bits, access, reset value, count, address

// SysTick
#define CM3_SYSTICK_REGISTERS(X, ...)              \
    X(__VA_ARGS__, CSR, 0x0, 32, rw, 0, 1, 0xE000E010) \
    X(__VA_ARGS__, RVR, 0x4, 32, rw, 0, 1, 0xE000E014) \
    X(__VA_ARGS__, CVR, 0x8, 32, rw, 0, 1, 0xE000E018)
CM3_SYSTICK_REGISTERS(CHIP_DESCRIPTOR, lpc17xx::SysTick_BASE, SYST_)
CM3_SYSTICK_REGISTERS(CHIP_LOCK, lpc17xx::SysTick_BASE, SYST_)
inline constexpr uint32_t SYST_CSR_ENABLE = 1u << 0;
inline constexpr uint32_t SYST_CSR_TICKINT = 1u << 1;
inline constexpr uint32_t SYST_CSR_CLKSOURCE = 1u << 2;
inline constexpr uint32_t SYST_CSR_COUNTFLAG = 1u << 16;
inline constexpr uint32_t SYST_RVR_MAX = 0x00FFFFFF;

// NVIC: bit n % 32 of word n / 32 for interrupt n; IPR holds a byte per interrupt.
#define CM3_NVIC_REGISTERS(X, ...)                     \
    X(__VA_ARGS__, ISER, 0x000, 32, rw, 0, 8, 0xE000E100) \
    X(__VA_ARGS__, ICER, 0x080, 32, rw, 0, 8, 0xE000E180) \
    X(__VA_ARGS__, ISPR, 0x100, 32, rw, 0, 8, 0xE000E200) \
    X(__VA_ARGS__, ICPR, 0x180, 32, rw, 0, 8, 0xE000E280) \
    X(__VA_ARGS__, IPR, 0x300, 8, rw, 0, 240, 0xE000E400)
CM3_NVIC_REGISTERS(CHIP_DESCRIPTOR, lpc17xx::NVIC_BASE, NVIC_)
CM3_NVIC_REGISTERS(CHIP_LOCK, lpc17xx::NVIC_BASE, NVIC_)
static_assert(NVIC_IPR(lpc17xx::LPC_IRQ_COUNT - 1).address < lpc17xx::NVIC_BASE + lpc17xx::NVIC_SIZE);

// SCB
#define CM3_SCB_REGISTERS(X, ...)                       \
    X(__VA_ARGS__, ICSR, 0x04, 32, rw, 0, 1, 0xE000ED04)  \
    X(__VA_ARGS__, VTOR, 0x08, 32, rw, 0, 1, 0xE000ED08)  \
    X(__VA_ARGS__, SHPR3, 0x20, 32, rw, 0, 1, 0xE000ED20)
CM3_SCB_REGISTERS(CHIP_DESCRIPTOR, lpc17xx::SCB_BASE, SCB_)
CM3_SCB_REGISTERS(CHIP_LOCK, lpc17xx::SCB_BASE, SCB_)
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
