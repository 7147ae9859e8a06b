// Host port of the kernel: each task runs in a context of the virtual board.
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stdint.h>

#define portCHAR char
#define portFLOAT float
#define portDOUBLE double
#define portLONG long
#define portSHORT short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE int

typedef uint32_t portTickType;
#define portMAX_DELAY ((portTickType)0xFFFFFFFFu)

#define portSTACK_GROWTH (-1)
#define portBYTE_ALIGNMENT 8
#define portTICK_RATE_MS ((portTickType)1000 / configTICK_RATE_HZ)

void vPortYield(void);
void vPortSetBASEPRI(uint32_t value);
uint32_t ulPortRaiseBASEPRI(void);
void vPortIdleWait(portTickType xExpectedIdleTicks);

#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
    do {                                       \
        if ((xSwitchRequired) != 0) vPortYield(); \
    } while (0)

#define portDISABLE_INTERRUPTS() vPortSetBASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY)
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)

#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

#define portIDLE_WAIT(xExpectedIdleTicks) vPortIdleWait(xExpectedIdleTicks)

#define portNOP()

// The kernel's trace points tell the board which task runs and how the
// queues change (port.cpp).
#define portTRACE_QUEUE_SEND 0
#define portTRACE_QUEUE_SEND_FAILED 1
#define portTRACE_QUEUE_RECEIVE 2
void vPortTraceTaskSwitchedIn(void);
void vPortTraceTaskState(void* pxTask, int xReady);
void vPortTraceQueue(const void* pxQueue, int xOperation, unsigned uxWaiting, unsigned uxLength, unsigned uxItemSize);
#define portTRACE_QUEUE(pxQueue, xOperation) \
    vPortTraceQueue((pxQueue), (xOperation), (pxQueue)->uxMessagesWaiting, (pxQueue)->uxLength, (pxQueue)->uxItemSize)
#define traceTASK_SWITCHED_IN() vPortTraceTaskSwitchedIn()
#define traceMOVED_TASK_TO_READY_STATE(pxTCB) vPortTraceTaskState((pxTCB), 1)
#define traceTASK_LEFT_READY_STATE(pxTCB) vPortTraceTaskState((pxTCB), 0)
#define traceQUEUE_SEND(pxQueue) portTRACE_QUEUE(pxQueue, portTRACE_QUEUE_SEND)
#define traceQUEUE_SEND_FROM_ISR(pxQueue) portTRACE_QUEUE(pxQueue, portTRACE_QUEUE_SEND)
#define traceQUEUE_SEND_FAILED(pxQueue) portTRACE_QUEUE(pxQueue, portTRACE_QUEUE_SEND_FAILED)
#define traceQUEUE_RECEIVE(pxQueue) portTRACE_QUEUE(pxQueue, portTRACE_QUEUE_RECEIVE)
#define traceQUEUE_RECEIVE_FROM_ISR(pxQueue) portTRACE_QUEUE(pxQueue, portTRACE_QUEUE_RECEIVE)

#endif
