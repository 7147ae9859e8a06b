// LPC17xx device interrupts, listed once in vector order (IRQ 0 first).
// LPC17XX_IRQS(X) expands X(name) for each; the interrupt's number is
// name##_IRQn (exception 16 + IRQn) and its handler name##_IRQHandler.
#pragma once

namespace lpc17xx {

#define LPC17XX_IRQS(X)                                                                                \
    X(WDT) X(TIMER0) X(TIMER1) X(TIMER2) X(TIMER3) X(UART0) X(UART1) X(UART2) X(UART3) X(PWM1) X(I2C0) \
    X(I2C1) X(I2C2) X(SPI) X(SSP0) X(SSP1) X(PLL0) X(RTC) X(EINT0) X(EINT1) X(EINT2) X(EINT3) X(ADC)   \
    X(BOD) X(USB) X(CAN) X(DMA) X(I2S) X(ENET) X(RIT) X(MCPWM) X(QEI) X(PLL1) X(USBActivity)          \
    X(CANActivity)

#define LPC17XX_IRQ_ENUMERATOR(name) name##_IRQn,
enum IRQn_Type : int { LPC17XX_IRQS(LPC17XX_IRQ_ENUMERATOR) };
#undef LPC17XX_IRQ_ENUMERATOR

// Each use adds one to a sum, so no parentheses.
#define LPC17XX_IRQ_ONE(name) +1  // NOLINT(bugprone-macro-parentheses)
inline constexpr int LPC_IRQ_COUNT = 0 LPC17XX_IRQS(LPC17XX_IRQ_ONE);
#undef LPC17XX_IRQ_ONE

inline constexpr unsigned NVIC_PRIO_BITS = 5;

static_assert(UART0_IRQn == 5 && UART1_IRQn == 6 && UART3_IRQn == 8 && ADC_IRQn == 22);
static_assert(CANActivity_IRQn == 34 && LPC_IRQ_COUNT == 35);

}  // namespace lpc17xx
