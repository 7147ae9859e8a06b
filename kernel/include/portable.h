// The port contract: what every port (kernel/port/<name>/) gives the kernel
// core, and what the core gives the port.
//
// portmacro.h of a port defines:
//   portCHAR, portFLOAT, portDOUBLE, portLONG, portSHORT, portSTACK_TYPE
//   (uint32_t), portBASE_TYPE (a macro for a signed 32-bit integer type, so
//   that `signed portBASE_TYPE` and `unsigned portBASE_TYPE` work),
//   portTickType (uint32_t), portMAX_DELAY (0xFFFFFFFF),
//   portSTACK_GROWTH (-1), portBYTE_ALIGNMENT (8), portTICK_RATE_MS
//   (1000 / configTICK_RATE_HZ);
//   portYIELD(): pends PendSV (SCB_ICSR_PENDSVSET), so the switch happens
//   as soon as the execution priority allows it, i.e. at once in a task
//   outside a critical section, at the end of the critical section inside
//   one; portYIELD_WITHIN_API() the same; portEND_SWITCHING_ISR(x) pends
//   PendSV when x is non-zero;
//   portDISABLE_INTERRUPTS() / portENABLE_INTERRUPTS(): BASEPRI to
//   configMAX_SYSCALL_INTERRUPT_PRIORITY / 0;
//   portENTER_CRITICAL() / portEXIT_CRITICAL(): vPortEnterCritical() and
//   vPortExitCritical(), nesting kept in the port's counter; the counter
//   starts at 0xAAAAAAAA and xPortStartScheduler sets it to 0 before the
//   first task runs, so the mask raised by a critical section entered
//   before the scheduler starts stays raised until then;
//   portSET_INTERRUPT_MASK_FROM_ISR(): raises BASEPRI to
//   configMAX_SYSCALL_INTERRUPT_PRIORITY and returns the previous value;
//   portCLEAR_INTERRUPT_MASK_FROM_ISR(x) puts that value back;
//   portIDLE_WAIT(expected_idle_ticks): called in every pass of the idle
//   task's loop with xTaskGetExpectedIdleTime(); on the chip the core
//   sleeps in WFI until the next interrupt unless it is 0.
//   It may define the trace points, which are empty otherwise:
//   traceTASK_SWITCHED_IN() once pxCurrentTCB names the task to run next
//   (after each selection, the same task included); traceQUEUE_SEND(q),
//   traceQUEUE_SEND_FROM_ISR(q) once an item was copied in,
//   traceQUEUE_SEND_FAILED(q) when a send gives up on a full queue,
//   traceQUEUE_RECEIVE(q), traceQUEUE_RECEIVE_FROM_ISR(q) once an item was
//   taken out (not for a peek); q is the xQUEUE, uxMessagesWaiting already
//   counts the change; traceMOVED_TASK_TO_READY_STATE(tcb) once a task is
//   in a ready list, traceTASK_LEFT_READY_STATE(tcb) once it left them for
//   a delayed, event-wait, suspended or termination list.
//
// port.cpp of a port defines the functions declared below, and the three
// exception handlers with C linkage:
//   extern "C" void vPortSVCHandler(void);     starts the first task
//   extern "C" void xPortPendSVHandler(void);  saves the running task's
//       context into *pxCurrentTCB, calls vTaskSwitchContext() with BASEPRI
//       at configMAX_SYSCALL_INTERRUPT_PRIORITY, restores the new
//       pxCurrentTCB's context
//   extern "C" void xPortSysTickHandler(void); raises the mask, calls
//       xTaskIncrementTick(), pends PendSV when it returns pdTRUE, restores
//       the mask
//
// The core gives the port, with C linkage (usable from assembly):
//   pxCurrentTCB: the running task's record; its FIRST member is
//       `volatile portSTACK_TYPE* pxTopOfStack`, which a port keeps its
//       saved context through;
//   vTaskSwitchContext(): selects the task to run next into pxCurrentTCB;
//   xTaskIncrementTick(): one tick; pdTRUE when a switch is needed;
//   vTaskStepTick(n): n ticks that passed while idle, without their
//       exception (never past the next unblock time);
//   xTaskGetExpectedIdleTime(): ticks until the next task unblocks,
//       portMAX_DELAY when none waits with a time-out, 0 when the idle
//       task must not sleep.
//
// xPortStartScheduler() sets PendSV and SysTick to
// configKERNEL_INTERRUPT_PRIORITY (SHPR3), programs SysTick with reload
// configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1 and CSR = ENABLE | TICKINT |
// CLKSOURCE, sets the critical nesting to 0 and starts the first task
// (pxCurrentTCB) through SVC. It returns only if that fails.
//
// Task stacks come from the kernel heap, painted with tskSTACK_FILL_BYTE;
// pxPortInitialiseStack(top, code, params) gets the highest word of the
// stack and returns the new top of stack: the task starts as code(params).
#ifndef PORTABLE_H
#define PORTABLE_H

#include <stddef.h>
#include <stdint.h>

#include "projdefs.h"
#include "portmacro.h"

portSTACK_TYPE* pxPortInitialiseStack(portSTACK_TYPE* pxTopOfStack, pdTASK_CODE pxCode, void* pvParameters);
portBASE_TYPE xPortStartScheduler(void);
void vPortEndScheduler(void);
void vPortEnterCritical(void);
void vPortExitCritical(void);

extern "C" void vPortSVCHandler(void);
extern "C" void xPortPendSVHandler(void);
extern "C" void xPortSysTickHandler(void);

// The kernel heap (best fit, freed blocks are not merged).
void* pvPortMalloc(size_t xWantedSize);
void vPortFree(void* pv);
size_t xPortGetFreeHeapSize(void);
// Bytes handed out so far, block headers and rounding included.
size_t xPortGetTakenHeapSize(void);
// What one allocation of xWantedSize bytes takes from the heap.
size_t xPortHeapBlockSize(size_t xWantedSize);

#endif
