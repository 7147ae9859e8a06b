// The kernel's umbrella header: settings, port and common definitions.
#ifndef INC_FREERTOS_H
#define INC_FREERTOS_H

#include <stddef.h>
#include <stdint.h>

#include "projdefs.h"
#include "portmacro.h"
#include "FreeRTOSConfig.h"
#include "portable.h"
#include "application_hooks.h"

#ifndef configUSE_TIMERS
#define configUSE_TIMERS 0
#endif
#ifndef configUSE_MALLOC_FAILED_HOOK
#define configUSE_MALLOC_FAILED_HOOK 0
#endif
#ifndef configCHECK_FOR_STACK_OVERFLOW
#define configCHECK_FOR_STACK_OVERFLOW 0
#endif
#ifndef configASSERT
#define configASSERT(x)
#endif
#ifndef portIDLE_WAIT
#define portIDLE_WAIT(expected)
#endif

// Trace points: a port may define them to tell an observer what the kernel
// does; by default they are nothing.
#ifndef traceTASK_SWITCHED_IN
#define traceTASK_SWITCHED_IN()
#endif
#ifndef traceQUEUE_SEND
#define traceQUEUE_SEND(pxQueue)
#endif
#ifndef traceQUEUE_SEND_FAILED
#define traceQUEUE_SEND_FAILED(pxQueue)
#endif
#ifndef traceQUEUE_RECEIVE
#define traceQUEUE_RECEIVE(pxQueue)
#endif
#ifndef traceQUEUE_SEND_FROM_ISR
#define traceQUEUE_SEND_FROM_ISR(pxQueue)
#endif
#ifndef traceQUEUE_RECEIVE_FROM_ISR
#define traceQUEUE_RECEIVE_FROM_ISR(pxQueue)
#endif
#ifndef traceMOVED_TASK_TO_READY_STATE
#define traceMOVED_TASK_TO_READY_STATE(pxTCB)
#endif
#ifndef traceTASK_LEFT_READY_STATE
#define traceTASK_LEFT_READY_STATE(pxTCB)
#endif

#if configMAX_TASK_NAME_LEN < 1
#error "configMAX_TASK_NAME_LEN must be at least 1"
#endif
#if configUSE_16_BIT_TICKS != 0
#error "the kernel keeps a 32-bit tick count"
#endif
#if configCHECK_FOR_STACK_OVERFLOW != 0
#error "the kernel has no stack overflow check"
#endif

#endif
