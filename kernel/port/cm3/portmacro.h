// Cortex-M3 port of the kernel: PendSV switches tasks on the process stack,
// SysTick gives the tick, BASEPRI masks the kernel's critical sections.
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stdint.h>

#include "chip/core_cm3.h"

#define portCHAR char
#define portFLOAT float
#define portDOUBLE double
#define portLONG long
#define portSHORT short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE long

typedef uint32_t portTickType;
#define portMAX_DELAY ((portTickType)0xFFFFFFFFu)

#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8
#define portTICK_RATE_MS ((portTickType)1000 / configTICK_RATE_HZ)

// PendSV runs as soon as the execution priority allows it.
inline void vPortYield(void) {
    cm3::SCB_ICSR.write(cm3::SCB_ICSR_PENDSVSET);
    __asm volatile("dsb\n\tisb" ::: "memory");
}

inline void vPortSetBASEPRI(uint32_t ulValue) {
    __asm volatile("msr basepri, %0\n\tdsb\n\tisb" ::"r"(ulValue) : "memory");
}

// Sets BASEPRI and returns its previous value.
inline uint32_t ulPortSwapBASEPRI(uint32_t ulValue) {
    uint32_t ulPrevious = 0;
    __asm volatile("mrs %0, basepri" : "=r"(ulPrevious));
    vPortSetBASEPRI(ulValue);
    return ulPrevious;
}

#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
    do {                                       \
        if ((xSwitchRequired) != 0) vPortYield(); \
    } while (0)

#define portDISABLE_INTERRUPTS() vPortSetBASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY)
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortSwapBASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY)
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)

#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

// The idle task sleeps until the next interrupt while no other task can run.
inline void vPortIdleWait(portTickType xExpectedIdleTicks) {
    if (xExpectedIdleTicks != 0) {
        __asm volatile("dsb\n\twfi\n\tisb" ::: "memory");
    }
}
#define portIDLE_WAIT(xExpectedIdleTicks) vPortIdleWait(xExpectedIdleTicks)

#define portNOP() __asm volatile("nop")

// The queue trace points call an empty function of the port: where a
// debugger or the emulated image reads how the queue it is given changed.
#define portTRACE_QUEUE_SEND 0
#define portTRACE_QUEUE_SEND_FAILED 1
#define portTRACE_QUEUE_RECEIVE 2
void vPortTraceQueue(const void* pxQueue, int xOperation);
#define traceQUEUE_SEND(pxQueue) vPortTraceQueue((pxQueue), portTRACE_QUEUE_SEND)
#define traceQUEUE_SEND_FROM_ISR(pxQueue) vPortTraceQueue((pxQueue), portTRACE_QUEUE_SEND)
#define traceQUEUE_SEND_FAILED(pxQueue) vPortTraceQueue((pxQueue), portTRACE_QUEUE_SEND_FAILED)
#define traceQUEUE_RECEIVE(pxQueue) vPortTraceQueue((pxQueue), portTRACE_QUEUE_RECEIVE)
#define traceQUEUE_RECEIVE_FROM_ISR(pxQueue) vPortTraceQueue((pxQueue), portTRACE_QUEUE_RECEIVE)

#endif
