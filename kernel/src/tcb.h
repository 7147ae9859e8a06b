// The task record, shared by the scheduler and the queues.
#ifndef KERNEL_TCB_H
#define KERNEL_TCB_H

#include "FreeRTOS.h"
#include "list.h"

struct tskTCB {
    volatile portSTACK_TYPE* pxTopOfStack;  // first member: the ports rely on it
    xListItem xGenericListItem;             // ready, delayed or suspended list
    xListItem xEventListItem;               // a queue's waiting list
    unsigned portBASE_TYPE uxPriority;
    portSTACK_TYPE* pxStack;
    signed char pcTaskName[configMAX_TASK_NAME_LEN];
    unsigned portBASE_TYPE uxTCBNumber;
    unsigned portBASE_TYPE uxBasePriority;
    unsigned char ucStackIsStatic;  // the caller's buffer: not freed with the task
};

#endif
