#include "sim/board/vector_table.h"

#include "chip/lpc17xx_irq.h"

// The system exceptions the firmware handles; every device interrupt follows.
#define NERIFON_SYSTEM_HANDLERS(X)                                                                     \
    X(2, NMI_Handler) X(3, HardFault_Handler) X(4, MemManage_Handler) X(5, BusFault_Handler)          \
    X(6, UsageFault_Handler) X(11, vPortSVCHandler) X(12, DebugMon_Handler) X(14, xPortPendSVHandler) \
    X(15, xPortSysTickHandler)

#define NERIFON_DECLARE(n, name) void name() __attribute__((weak));
#define NERIFON_DECLARE_IRQ(name) NERIFON_DECLARE(0, name##_IRQHandler)
extern "C" {
NERIFON_SYSTEM_HANDLERS(NERIFON_DECLARE)
LPC17XX_IRQS(NERIFON_DECLARE_IRQ)
}

namespace sim {

void install_vector_table(Cpu& cpu) {
#define NERIFON_INSTALL(n, name) cpu.set_handler((n), &(name));
#define NERIFON_INSTALL_IRQ(name) NERIFON_INSTALL(Cpu::kIrqBase + lpc17xx::name##_IRQn, name##_IRQHandler)
    NERIFON_SYSTEM_HANDLERS(NERIFON_INSTALL)
    LPC17XX_IRQS(NERIFON_INSTALL_IRQ)
}

}  // namespace sim
