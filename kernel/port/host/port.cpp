// Host port: every task runs in a context of the virtual board and exactly
// one runs at a time. PendSV is where contexts change; SVCall starts the
// first task and the reset context is left behind for good.
#include <string>

#include "FreeRTOS.h"
#include "chip/core_cm3.h"
#include "sim/board/board.h"
#include "task.h"

namespace {

// Kept in the top words of the task's stack region.
struct HostFrame {
    sim::Board::Context* context;
    pdTASK_CODE code;
    void* parameters;
};

constexpr uint32_t kCriticalNestingAtReset = 0xAAAAAAAAu;
// Initialised data: the board's power-on reset restores it.
volatile uint32_t uxCriticalNesting = kCriticalNestingAtReset;

sim::Board& board() { return sim::Board::current(); }

HostFrame* frame_of(void* tcb) {
    // The record's first member is its top of stack, volatile for the context
    // switch; the frame it points to is plain memory.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    return reinterpret_cast<HostFrame*>(const_cast<portSTACK_TYPE*>(*static_cast<volatile portSTACK_TYPE**>(tcb)));
}

std::string returned_message(const signed char* name) {
    return std::string("task ") + reinterpret_cast<const char*>(name) + " returned";
}

// A fresh context is entered from the handler that switched to it: leave
// that exception and take what tail-chains, then run the task.
void task_entry(void* arg) {
    const HostFrame* frame = static_cast<const HostFrame*>(arg);
    board().cpu().return_from_exception();
    board().cpu().take_pending();
    frame->code(frame->parameters);
    board().halt(returned_message(pcTaskGetTaskName(NULL)));
}

void switch_to_current_task() { board().switch_to(frame_of(pxCurrentTCB)->context); }

// The task the board was last told of.
void* pxTracedTCB = NULL;

}  // namespace

portSTACK_TYPE* pxPortInitialiseStack(portSTACK_TYPE* pxTopOfStack, pdTASK_CODE pxCode, void* pvParameters) {
    constexpr uintptr_t kFrameWords = (sizeof(HostFrame) + sizeof(portSTACK_TYPE) - 1) / sizeof(portSTACK_TYPE);
    uintptr_t at = reinterpret_cast<uintptr_t>(pxTopOfStack + 1 - kFrameWords);
    at &= ~static_cast<uintptr_t>(alignof(HostFrame) - 1);
    HostFrame* frame = reinterpret_cast<HostFrame*>(at);
    frame->code = pxCode;
    frame->parameters = pvParameters;
    frame->context = board().create_context(&task_entry, frame);
    return reinterpret_cast<portSTACK_TYPE*>(frame);
}

portBASE_TYPE xPortStartScheduler(void) {
    cm3::SCB_SHPR3.set((uint32_t{configKERNEL_INTERRUPT_PRIORITY} << cm3::SCB_SHPR3_PENDSV_SHIFT) |
                       (uint32_t{configKERNEL_INTERRUPT_PRIORITY} << cm3::SCB_SHPR3_SYSTICK_SHIFT));
    cm3::SYST_RVR.write(configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1UL);
    cm3::SYST_CSR.write(cm3::SYST_CSR_CLKSOURCE | cm3::SYST_CSR_TICKINT | cm3::SYST_CSR_ENABLE);
    uxCriticalNesting = 0;
    board().cpu().svc();
    return pdFALSE;
}

void vPortEndScheduler(void) {}

void vPortEnterCritical(void) {
    portDISABLE_INTERRUPTS();
    uxCriticalNesting = uxCriticalNesting + 1;
}

void vPortExitCritical(void) {
    uxCriticalNesting = uxCriticalNesting - 1;
    if (uxCriticalNesting == 0) portENABLE_INTERRUPTS();
}

void vPortYield(void) { cm3::SCB_ICSR.write(cm3::SCB_ICSR_PENDSVSET); }

void vPortSetBASEPRI(uint32_t value) { __set_BASEPRI(value); }

uint32_t ulPortRaiseBASEPRI(void) {
    const uint32_t previous = __get_BASEPRI();
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    return previous;
}

// As the chip's port: the core sleeps (WFI) unless the kernel says it must
// not, and then the idle task spins.
void vPortIdleWait(portTickType xExpectedIdleTicks) {
    sim::Board& b = board();
    if (xExpectedIdleTicks == 0) {
        b.busy_wait();
        return;
    }
    const std::uint64_t passed = b.idle_sleep(xExpectedIdleTicks - 1);
    if (passed > 0) vTaskStepTick(static_cast<portTickType>(passed));
    b.interrupt_point();
}

void vPortTraceTaskSwitchedIn(void) {
    if (pxCurrentTCB == pxTracedTCB) return;
    pxTracedTCB = pxCurrentTCB;
    board().report_task_switch(reinterpret_cast<const char*>(pcTaskGetTaskName(NULL)));
}

void vPortTraceTaskState(void* pxTask, int xReady) {
    sim::Board& b = board();
    if (b.hub().wants<sim::trace::TaskState>())
        b.hub().emit<sim::trace::TaskState>(std::string_view(reinterpret_cast<const char*>(pcTaskGetTaskName(pxTask))),
                                             xReady != 0);
}

void vPortTraceQueue(const void* pxQueue, int xOperation, unsigned uxWaiting, unsigned uxLength, unsigned uxItemSize) {
    const sim::trace::QueueOp op = xOperation == portTRACE_QUEUE_SEND          ? sim::trace::QueueOp::send
                                   : xOperation == portTRACE_QUEUE_SEND_FAILED ? sim::trace::QueueOp::send_failed
                                                                               : sim::trace::QueueOp::receive;
    board().report_queue(reinterpret_cast<std::uintptr_t>(pxQueue), op, uxWaiting, uxLength, uxItemSize);
}

extern "C" void vPortSVCHandler(void) {
    __set_BASEPRI(0);
    switch_to_current_task();
}

extern "C" void xPortPendSVHandler(void) {
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    vTaskSwitchContext();
    __set_BASEPRI(0);
    switch_to_current_task();
}

extern "C" void xPortSysTickHandler(void) {
    const uint32_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (xTaskIncrementTick() != pdFALSE) vPortYield();
    portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
}
