// Core register access on the Cortex-M3.
#include "chip/core_cm3.h"

uint32_t __get_BASEPRI(void) {
    uint32_t value = 0;
    __asm volatile("mrs %0, basepri" : "=r"(value));
    return value;
}

void __set_BASEPRI(uint32_t value) { __asm volatile("msr basepri, %0" ::"r"(value) : "memory"); }

uint32_t __get_PRIMASK(void) {
    uint32_t value = 0;
    __asm volatile("mrs %0, primask" : "=r"(value));
    return value;
}

void __set_PRIMASK(uint32_t value) { __asm volatile("msr primask, %0" ::"r"(value) : "memory"); }

void __enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }

void __disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }

void chip::busy_wait_hint() {}
