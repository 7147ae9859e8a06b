// Reset, vector table, fault and default handlers of the LPC17xx image.
#include <stdint.h>

#include "chip/memory_map.h"
#include "chip/system.h"

// Linker script symbols.
extern "C" {
extern uint32_t _etext[];
extern uint32_t _data[];
extern uint32_t _edata[];
extern uint32_t _bss[];
extern uint32_t _ebss[];
extern uint32_t _vStackTop[];
}

int main(void);

extern "C" {
void __libc_init_array(void);

void ResetISR(void);
void IntDefaultHandler(void);
void NMI_Handler(void) __attribute__((weak));
void HardFault_Handler(void) __attribute__((weak));
void MemManage_Handler(void) __attribute__((weak));
void BusFault_Handler(void) __attribute__((weak));
void UsageFault_Handler(void) __attribute__((weak));
void DebugMon_Handler(void) __attribute__((weak));

// The kernel port's handlers.
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);

#define NERIFON_DEFAULT_IRQ(name) void name(void) noexcept __attribute__((weak, alias("IntDefaultHandler")))
NERIFON_DEFAULT_IRQ(WDT_IRQHandler);
NERIFON_DEFAULT_IRQ(TIMER0_IRQHandler);
NERIFON_DEFAULT_IRQ(TIMER1_IRQHandler);
NERIFON_DEFAULT_IRQ(TIMER2_IRQHandler);
NERIFON_DEFAULT_IRQ(TIMER3_IRQHandler);
NERIFON_DEFAULT_IRQ(UART0_IRQHandler);
NERIFON_DEFAULT_IRQ(UART1_IRQHandler);
NERIFON_DEFAULT_IRQ(UART2_IRQHandler);
NERIFON_DEFAULT_IRQ(UART3_IRQHandler);
NERIFON_DEFAULT_IRQ(PWM1_IRQHandler);
NERIFON_DEFAULT_IRQ(I2C0_IRQHandler);
NERIFON_DEFAULT_IRQ(I2C1_IRQHandler);
NERIFON_DEFAULT_IRQ(I2C2_IRQHandler);
NERIFON_DEFAULT_IRQ(SPI_IRQHandler);
NERIFON_DEFAULT_IRQ(SSP0_IRQHandler);
NERIFON_DEFAULT_IRQ(SSP1_IRQHandler);
NERIFON_DEFAULT_IRQ(PLL0_IRQHandler);
NERIFON_DEFAULT_IRQ(RTC_IRQHandler);
NERIFON_DEFAULT_IRQ(EINT0_IRQHandler);
NERIFON_DEFAULT_IRQ(EINT1_IRQHandler);
NERIFON_DEFAULT_IRQ(EINT2_IRQHandler);
NERIFON_DEFAULT_IRQ(EINT3_IRQHandler);
NERIFON_DEFAULT_IRQ(ADC_IRQHandler);
NERIFON_DEFAULT_IRQ(BOD_IRQHandler);
NERIFON_DEFAULT_IRQ(USB_IRQHandler);
NERIFON_DEFAULT_IRQ(CAN_IRQHandler);
NERIFON_DEFAULT_IRQ(DMA_IRQHandler);
NERIFON_DEFAULT_IRQ(I2S_IRQHandler);
NERIFON_DEFAULT_IRQ(ENET_IRQHandler);
NERIFON_DEFAULT_IRQ(RIT_IRQHandler);
NERIFON_DEFAULT_IRQ(MCPWM_IRQHandler);
NERIFON_DEFAULT_IRQ(QEI_IRQHandler);
NERIFON_DEFAULT_IRQ(PLL1_IRQHandler);
NERIFON_DEFAULT_IRQ(USBActivity_IRQHandler);
NERIFON_DEFAULT_IRQ(CANActivity_IRQHandler);
#undef NERIFON_DEFAULT_IRQ
}

namespace {

using Handler = void (*)(void);

inline constexpr int SYSTEM_VECTORS = 16;
inline constexpr int VECTOR_COUNT = SYSTEM_VECTORS + lpc17xx::LPC_IRQ_COUNT;

// Entry 0 is the initial main stack pointer, the rest are handlers.
struct VectorTable {
    uint32_t* initial_sp;
    Handler handlers[VECTOR_COUNT - 1];
};
static_assert(sizeof(VectorTable) == VECTOR_COUNT * sizeof(uint32_t));

}  // namespace

// Placed at flash address 0 by the linker script. Entry 7 is the boot ROM's
// checksum word, filled in after linking.
extern "C" __attribute__((section(".isr_vector"), used)) const VectorTable g_pfnVectors = {
    _vStackTop,
    {
        ResetISR,
        NMI_Handler,
        HardFault_Handler,
        MemManage_Handler,
        BusFault_Handler,
        UsageFault_Handler,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        vPortSVCHandler,
        DebugMon_Handler,
        nullptr,
        xPortPendSVHandler,
        xPortSysTickHandler,
        WDT_IRQHandler,
        TIMER0_IRQHandler,
        TIMER1_IRQHandler,
        TIMER2_IRQHandler,
        TIMER3_IRQHandler,
        UART0_IRQHandler,
        UART1_IRQHandler,
        UART2_IRQHandler,
        UART3_IRQHandler,
        PWM1_IRQHandler,
        I2C0_IRQHandler,
        I2C1_IRQHandler,
        I2C2_IRQHandler,
        SPI_IRQHandler,
        SSP0_IRQHandler,
        SSP1_IRQHandler,
        PLL0_IRQHandler,
        RTC_IRQHandler,
        EINT0_IRQHandler,
        EINT1_IRQHandler,
        EINT2_IRQHandler,
        EINT3_IRQHandler,
        ADC_IRQHandler,
        BOD_IRQHandler,
        USB_IRQHandler,
        CAN_IRQHandler,
        DMA_IRQHandler,
        I2S_IRQHandler,
        ENET_IRQHandler,
        RIT_IRQHandler,
        MCPWM_IRQHandler,
        QEI_IRQHandler,
        PLL1_IRQHandler,
        USBActivity_IRQHandler,
        CANActivity_IRQHandler,
    },
};

extern "C" __attribute__((section(".after_vectors"), noreturn)) void ResetISR(void) {
    // Word by word through volatile pointers, so that this stays a plain
    // loop and calls nothing before the data exists.
    const volatile uint32_t* src = _etext;
    for (volatile uint32_t* dst = _data; dst < _edata; ++dst, ++src) {
        *dst = *src;
    }
    for (volatile uint32_t* dst = _bss; dst < _ebss; ++dst) {
        *dst = 0;
    }

    SystemInit();
    __libc_init_array();
    main();
    for (;;) {
    }
}

// The C library's thread pointer: one thread, its block set up by the copy
// above. Only r0 may change here.
extern "C" __attribute__((section(".after_vectors"), naked)) void __aeabi_read_tp(void) {
    __asm volatile(
        "ldr r0, =__tls_tp\n"
        "bx lr\n"
        ".ltorg\n");
}

// Faults and unexpected interrupts stop the firmware where it is.
#define NERIFON_STOP_HANDLER(name)                                         \
    extern "C" __attribute__((section(".after_vectors"), weak)) void name(void) { \
        for (;;) {                                                         \
        }                                                                  \
    }
NERIFON_STOP_HANDLER(NMI_Handler)
NERIFON_STOP_HANDLER(HardFault_Handler)
NERIFON_STOP_HANDLER(MemManage_Handler)
NERIFON_STOP_HANDLER(BusFault_Handler)
NERIFON_STOP_HANDLER(UsageFault_Handler)
NERIFON_STOP_HANDLER(DebugMon_Handler)
#undef NERIFON_STOP_HANDLER

extern "C" __attribute__((section(".after_vectors"))) void IntDefaultHandler(void) {
    for (;;) {
    }
}
