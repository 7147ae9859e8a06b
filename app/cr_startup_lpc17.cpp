// Reset, vector table, fault and default handlers of the LPC17xx image.
#include <stdint.h>

#include "chip/lpc17xx_irq.h"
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

// A device interrupt the firmware does not handle goes to the default handler.
#define NERIFON_DEFAULT_IRQ(name) \
    void name##_IRQHandler(void) noexcept __attribute__((weak, alias("IntDefaultHandler")));
LPC17XX_IRQS(NERIFON_DEFAULT_IRQ)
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
#define NERIFON_IRQ_VECTOR(name) name##_IRQHandler,
        LPC17XX_IRQS(NERIFON_IRQ_VECTOR)
#undef NERIFON_IRQ_VECTOR
    },
};

extern "C" __attribute__((section(".after_vectors"), noreturn)) void ResetISR(void) {
    // Word by word through volatile pointers, so that this stays a plain
    // loop and calls nothing before the data exists.
    // The linker script's symbols bound one section each: comparing them is the point.
    const volatile uint32_t* src = _etext;
    // cppcheck-suppress comparePointers
    for (volatile uint32_t* dst = _data; dst < _edata; ++dst, ++src) {
        *dst = *src;
    }
    // cppcheck-suppress comparePointers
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
