#include "chip/core_cm3.h"

using namespace cm3;

void NVIC_EnableIRQ(lpc17xx::IRQn_Type irq) {
    const uint32_t n = static_cast<uint32_t>(irq);
    NVIC_ISER(n / 32).write(1u << (n % 32));
}

void NVIC_DisableIRQ(lpc17xx::IRQn_Type irq) {
    const uint32_t n = static_cast<uint32_t>(irq);
    NVIC_ICER(n / 32).write(1u << (n % 32));
}

void NVIC_SetPriority(lpc17xx::IRQn_Type irq, uint32_t priority) {
    const uint32_t shift = 8 - lpc17xx::NVIC_PRIO_BITS;
    NVIC_IPR(static_cast<uint32_t>(irq)).write(static_cast<uint8_t>(priority << shift));
}
