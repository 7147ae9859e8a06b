#include "sim/board/vector_table.h"

#define NERIFON_HANDLERS(X)                                                                                 \
    X(2, NMI_Handler) X(3, HardFault_Handler) X(4, MemManage_Handler) X(5, BusFault_Handler)               \
    X(6, UsageFault_Handler) X(11, vPortSVCHandler) X(12, DebugMon_Handler) X(14, xPortPendSVHandler)      \
    X(15, xPortSysTickHandler) X(16, WDT_IRQHandler) X(17, TIMER0_IRQHandler) X(18, TIMER1_IRQHandler)    \
    X(19, TIMER2_IRQHandler) X(20, TIMER3_IRQHandler) X(21, UART0_IRQHandler) X(22, UART1_IRQHandler)      \
    X(23, UART2_IRQHandler) X(24, UART3_IRQHandler) X(25, PWM1_IRQHandler) X(26, I2C0_IRQHandler)         \
    X(27, I2C1_IRQHandler) X(28, I2C2_IRQHandler) X(29, SPI_IRQHandler) X(30, SSP0_IRQHandler)            \
    X(31, SSP1_IRQHandler) X(32, PLL0_IRQHandler) X(33, RTC_IRQHandler) X(34, EINT0_IRQHandler)           \
    X(35, EINT1_IRQHandler) X(36, EINT2_IRQHandler) X(37, EINT3_IRQHandler) X(38, ADC_IRQHandler)         \
    X(39, BOD_IRQHandler) X(40, USB_IRQHandler) X(41, CAN_IRQHandler) X(42, DMA_IRQHandler)               \
    X(43, I2S_IRQHandler) X(44, ENET_IRQHandler) X(45, RIT_IRQHandler) X(46, MCPWM_IRQHandler)            \
    X(47, QEI_IRQHandler) X(48, PLL1_IRQHandler) X(49, USBActivity_IRQHandler) X(50, CANActivity_IRQHandler)

#define NERIFON_DECLARE(n, name) void name() __attribute__((weak));
extern "C" {
NERIFON_HANDLERS(NERIFON_DECLARE)
}

namespace sim {

void install_vector_table(Cpu& cpu) {
#define NERIFON_INSTALL(n, name) cpu.set_handler(n, &name);
    NERIFON_HANDLERS(NERIFON_INSTALL)
}

}  // namespace sim
