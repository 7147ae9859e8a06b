// Test image of the image core: exception nesting, tail-chaining, BASEPRI
// and PRIMASK, stack alignment, the process stack, SVC and a RAM flag set by
// SysTick, recorded in memory for the test to read. It ends by pending an
// interrupt left to the default handler.
#include <stdint.h>

#include "chip/core_cm3.h"

using lpc17xx::IRQn_Type;

extern "C" {
// The order in which the handlers and main ran.
volatile uint32_t g_log[32];
volatile uint32_t g_log_count;
// The probe handler's last frame (address, xPSR, PC, EXC_RETURN), then what
// the two probes kept in thread mode.
volatile uint32_t g_probe[12];
volatile uint32_t g_ticks;
volatile uint32_t g_done;
// The process stack of probe_process_stack.
alignas(8) uint32_t g_process_stack[64];

void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);
void TIMER0_IRQHandler(void);
void TIMER1_IRQHandler(void);
void TIMER2_IRQHandler(void);
void TIMER3_IRQHandler(void);
void probe_misaligned(void);
void probe_process_stack(void);
}

namespace {

enum Event : uint32_t {
    kT0In = 1,
    kT0Out,
    kT1,
    kT2,
    kMaskedByBasepri,
    kBasepriCleared,
    kMaskedByPrimask,
    kPrimaskCleared,
    kSvc,
    kSpinDone,
};

constexpr IRQn_Type kIrqT0 = lpc17xx::TIMER0_IRQn;
constexpr IRQn_Type kIrqT1 = lpc17xx::TIMER1_IRQn;
constexpr IRQn_Type kIrqT2 = lpc17xx::TIMER2_IRQn;
constexpr IRQn_Type kIrqProbe = lpc17xx::TIMER3_IRQn;
constexpr IRQn_Type kIrqUnhandled = lpc17xx::WDT_IRQn;
// Priority fields: T1 above T0 above T2.
constexpr uint32_t kPrioT1 = 4, kPrioT0 = 8, kPrioT2 = 12;
constexpr uint32_t kBasepriMasksT2 = kPrioT2 << (8 - lpc17xx::NVIC_PRIO_BITS);
constexpr uint32_t kTickCycles = 1000;
constexpr uint32_t kSpinTicks = 5;

volatile bool g_pend_t2_from_t1;

void log(Event e) {
    const uint32_t n = g_log_count;
    g_log[n] = e;
    g_log_count = n + 1;
}

// The interrupt runs before the next instruction.
void pend(IRQn_Type irq) {
    const uint32_t n = static_cast<uint32_t>(irq);
    cm3::NVIC_ISPR(n / 32).write(1u << (n % 32));
    __asm volatile("dsb\n\tisb" ::: "memory");
}

}  // namespace

extern "C" void TIMER0_IRQHandler(void) {
    log(kT0In);
    pend(kIrqT1);
    log(kT0Out);
}

extern "C" void TIMER1_IRQHandler(void) {
    log(kT1);
    if (g_pend_t2_from_t1) pend(kIrqT2);
}

extern "C" void TIMER2_IRQHandler(void) { log(kT2); }

// Records the frame it was entered with: its address, the stacked xPSR and
// PC, and EXC_RETURN.
extern "C" __attribute__((naked)) void TIMER3_IRQHandler(void) {
    __asm volatile(
        "tst lr, #4\n\t"
        "ite eq\n\t"
        "mrseq r0, msp\n\t"
        "mrsne r0, psp\n\t"
        "ldr r1, =g_probe\n\t"
        "str r0, [r1]\n\t"
        "ldr r2, [r0, #28]\n\t"
        "str r2, [r1, #4]\n\t"
        "ldr r2, [r0, #24]\n\t"
        "str r2, [r1, #8]\n\t"
        "str lr, [r1, #12]\n\t"
        "bx lr\n\t"
        ".ltorg");
}

// Thread mode on a stack 4 bytes off the 8-byte grid while the probe
// interrupt comes; g_probe[4] and [5] get SP before and after, [8] and [9]
// the frame address and stacked xPSR.
extern "C" __attribute__((naked)) void probe_misaligned(void) {
    __asm volatile(
        "push {r4, lr}\n\t"
        "sub sp, #4\n\t"
        "ldr r4, =g_probe\n\t"
        "mov r0, sp\n\t"
        "str r0, [r4, #16]\n\t"
        "ldr r0, =0xE000E100\n\t"
        "mov r1, #16\n\t"  // TIMER3
        "str r1, [r0, #0x100]\n\t"
        "dsb\n\t"
        "isb\n\t"
        "mov r0, sp\n\t"
        "str r0, [r4, #20]\n\t"
        "ldr r0, [r4]\n\t"
        "str r0, [r4, #32]\n\t"
        "ldr r0, [r4, #4]\n\t"
        "str r0, [r4, #36]\n\t"
        "add sp, #4\n\t"
        "pop {r4, pc}\n\t"
        ".ltorg");
}

// Thread mode on the process stack while the probe interrupt comes;
// g_probe[6] and [7] get CONTROL and SP after it.
extern "C" __attribute__((naked)) void probe_process_stack(void) {
    __asm volatile(
        "push {r4, lr}\n\t"
        "ldr r0, =g_process_stack + 256\n\t"
        "msr psp, r0\n\t"
        "mov r0, #2\n\t"
        "msr control, r0\n\t"
        "isb\n\t"
        "ldr r0, =0xE000E100\n\t"
        "mov r1, #16\n\t"
        "str r1, [r0, #0x100]\n\t"
        "dsb\n\t"
        "isb\n\t"
        "ldr r4, =g_probe\n\t"
        "mrs r0, control\n\t"
        "str r0, [r4, #24]\n\t"
        "mov r0, sp\n\t"
        "str r0, [r4, #28]\n\t"
        "mov r0, #0\n\t"
        "msr control, r0\n\t"
        "isb\n\t"
        "pop {r4, pc}\n\t"
        ".ltorg");
}

extern "C" void vPortSVCHandler(void) { log(kSvc); }
extern "C" void xPortPendSVHandler(void) {}
extern "C" void xPortSysTickHandler(void) { g_ticks = g_ticks + 1; }

int main(void) {
    NVIC_SetPriority(kIrqT0, kPrioT0);
    NVIC_SetPriority(kIrqT1, kPrioT1);
    NVIC_SetPriority(kIrqT2, kPrioT2);
    const IRQn_Type used[] = {kIrqT0, kIrqT1, kIrqT2, kIrqProbe, kIrqUnhandled};
    for (IRQn_Type irq : used) NVIC_EnableIRQ(irq);

    // Nesting, then tail-chaining: T1 preempts T0, T2 waits for T0's end.
    g_pend_t2_from_t1 = true;
    pend(kIrqT0);
    g_pend_t2_from_t1 = false;

    __set_BASEPRI(kBasepriMasksT2);
    pend(kIrqT2);
    log(kMaskedByBasepri);
    __set_BASEPRI(0);
    log(kBasepriCleared);

    __disable_irq();
    pend(kIrqT1);
    log(kMaskedByPrimask);
    __enable_irq();
    log(kPrimaskCleared);

    __asm volatile("svc 0" ::: "memory");

    probe_misaligned();
    probe_process_stack();

    // A flag in RAM that only the SysTick handler sets: the loop runs as
    // instructions until it does.
    cm3::SYST_RVR.write(kTickCycles - 1);
    cm3::SYST_CVR.write(0);
    cm3::SYST_CSR.write(cm3::SYST_CSR_CLKSOURCE | cm3::SYST_CSR_TICKINT | cm3::SYST_CSR_ENABLE);
    while (g_ticks < kSpinTicks) {
    }
    cm3::SYST_CSR.write(0);
    log(kSpinDone);
    g_done = 1;

    pend(kIrqUnhandled);
    for (;;) {
    }
}
