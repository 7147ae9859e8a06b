// Cortex-M3 port: task stacks, the first task start through SVC, the PendSV
// context switch and the SysTick tick.
#include "FreeRTOS.h"
#include "task.h"

#include "chip/core_cm3.h"

namespace {

// xPSR of a new task: only the Thumb state bit.
constexpr uint32_t portINITIAL_XPSR = 1u << 24;
// PC values in an exception frame are halfword addresses.
constexpr uint32_t portPC_ADDRESS_MASK = ~1u;
// Words the hardware stacks on exception entry (r0-r3, r12, lr, pc, xPSR)
// and words PendSV saves besides them (r4-r11).
constexpr int portHW_FRAME_WORDS = 8;
constexpr int portSW_FRAME_WORDS = 8;
constexpr uintptr_t portSTACK_ALIGN_MASK = ~static_cast<uintptr_t>(portBYTE_ALIGNMENT - 1);

enum HwFrame { R0, R1, R2, R3, R12, LR, PC, XPSR };

constexpr uint32_t portSHPR3_KERNEL_PRIORITIES =
    (static_cast<uint32_t>(configKERNEL_INTERRUPT_PRIORITY) << cm3::SCB_SHPR3_PENDSV_SHIFT) |
    (static_cast<uint32_t>(configKERNEL_INTERRUPT_PRIORITY) << cm3::SCB_SHPR3_SYSTICK_SHIFT);
constexpr uint32_t portSHPR3_KERNEL_MASK = (0xFFu << cm3::SCB_SHPR3_PENDSV_SHIFT) | (0xFFu << cm3::SCB_SHPR3_SYSTICK_SHIFT);

constexpr uint32_t portSYSTICK_RELOAD = configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1;
static_assert(portSYSTICK_RELOAD <= cm3::SYST_RVR_MAX, "tick does not fit the SysTick counter");
static_assert(configPRIO_BITS == lpc17xx::NVIC_PRIO_BITS, "the kernel's priorities assume the chip's priority bits");

// Until the first task starts, a critical section leaves the mask raised.
volatile uint32_t uxCriticalNesting = 0xAAAAAAAAu;

// Where a task function that returns ends up.
void prvTaskExitError(void) {
    portDISABLE_INTERRUPTS();
    for (;;) {
    }
}

// Resets the main stack to entry 0 of the vector table and starts the first
// task through SVC.
__attribute__((noreturn)) void prvStartFirstTask(void) {
    const uint32_t ulVectorTable = cm3::SCB_VTOR.read();
    const uint32_t ulInitialMainStack = chip::reg32<chip::access::ro>{ulVectorTable}.read();
    __asm volatile(
        "msr msp, %0\n\t"
        "cpsie i\n\t"
        "cpsie f\n\t"
        "dsb\n\t"
        "isb\n\t"
        "svc 0\n\t"
        "nop" ::"r"(ulInitialMainStack)
        : "memory");
    __builtin_unreachable();
}

}  // namespace

portSTACK_TYPE* pxPortInitialiseStack(portSTACK_TYPE* pxTopOfStack, pdTASK_CODE pxCode, void* pvParameters) {
    // The frame sits 8-byte aligned below the highest word, so the task
    // starts with an aligned stack.
    const uintptr_t end = reinterpret_cast<uintptr_t>(pxTopOfStack + 1) & portSTACK_ALIGN_MASK;
    portSTACK_TYPE* frame = reinterpret_cast<portSTACK_TYPE*>(end) - portHW_FRAME_WORDS;

    for (int i = 0; i < portHW_FRAME_WORDS; ++i) {
        frame[i] = 0;
    }
    frame[R0] = reinterpret_cast<uintptr_t>(pvParameters);
    frame[LR] = reinterpret_cast<uintptr_t>(&prvTaskExitError);
    frame[PC] = reinterpret_cast<uintptr_t>(pxCode) & portPC_ADDRESS_MASK;
    frame[XPSR] = portINITIAL_XPSR;

    portSTACK_TYPE* saved = frame - portSW_FRAME_WORDS;
    for (int i = 0; i < portSW_FRAME_WORDS; ++i) {
        saved[i] = 0;
    }
    return saved;
}

portBASE_TYPE xPortStartScheduler(void) {
    cm3::SCB_SHPR3.write((cm3::SCB_SHPR3.read() & ~portSHPR3_KERNEL_MASK) | portSHPR3_KERNEL_PRIORITIES);

    cm3::SYST_CSR.write(0);
    cm3::SYST_CVR.write(0);
    cm3::SYST_RVR.write(portSYSTICK_RELOAD);
    cm3::SYST_CSR.write(cm3::SYST_CSR_CLKSOURCE | cm3::SYST_CSR_TICKINT | cm3::SYST_CSR_ENABLE);

    uxCriticalNesting = 0;
    prvStartFirstTask();
}

void vPortEndScheduler(void) {}

void vPortTraceQueue(const void*, int) {}

void vPortEnterCritical(void) {
    portDISABLE_INTERRUPTS();
    uxCriticalNesting = uxCriticalNesting + 1;
}

void vPortExitCritical(void) {
    uxCriticalNesting = uxCriticalNesting - 1;
    if (uxCriticalNesting == 0) {
        portENABLE_INTERRUPTS();
    }
}

#define portSTR_(x) #x
#define portSTR(x) portSTR_(x)

// Thread mode, process stack.
#define portEXC_RETURN_THREAD_PSP 0xFFFFFFFD

// Runs the first task: its saved r4-r11 are popped here, the rest by the
// exception return onto the process stack.
extern "C" __attribute__((naked)) void vPortSVCHandler(void) {
    __asm volatile(
        "ldr r3, =pxCurrentTCB\n\t"
        "ldr r1, [r3]\n\t"
        "ldr r0, [r1]\n\t"
        "ldmia r0!, {r4-r11}\n\t"
        "msr psp, r0\n\t"
        "isb\n\t"
        "mov r0, #0\n\t"
        "msr basepri, r0\n\t"
        "ldr lr, =" portSTR(portEXC_RETURN_THREAD_PSP) "\n\t"
        "bx lr\n\t"
        ".ltorg");
}

// Saves r4-r11 of the running task on its process stack and its stack top in
// its record, lets the kernel choose the next task under the mask, and
// resumes that one.
extern "C" __attribute__((naked)) void xPortPendSVHandler(void) {
    __asm volatile(
        "mrs r0, psp\n\t"
        "isb\n\t"
        "ldr r3, =pxCurrentTCB\n\t"
        "ldr r2, [r3]\n\t"
        "stmdb r0!, {r4-r11}\n\t"
        "str r0, [r2]\n\t"
        "push {r3, lr}\n\t"
        "mov r0, #" portSTR(configMAX_SYSCALL_INTERRUPT_PRIORITY) "\n\t"
        "msr basepri, r0\n\t"
        "dsb\n\t"
        "isb\n\t"
        "bl vTaskSwitchContext\n\t"
        "mov r0, #0\n\t"
        "msr basepri, r0\n\t"
        "pop {r3, lr}\n\t"
        "ldr r1, [r3]\n\t"
        "ldr r0, [r1]\n\t"
        "ldmia r0!, {r4-r11}\n\t"
        "msr psp, r0\n\t"
        "isb\n\t"
        "bx lr\n\t"
        ".ltorg");
}

extern "C" void xPortSysTickHandler(void) {
    const uint32_t ulPrevious = ulPortSwapBASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    if (xTaskIncrementTick() != pdFALSE) {
        vPortYield();
    }
    vPortSetBASEPRI(ulPrevious);
}
