// The queue record, shared by the queues and the heap budget check.
#ifndef KERNEL_QUEUE_RECORD_H
#define KERNEL_QUEUE_RECORD_H

#include "FreeRTOS.h"
#include "list.h"

struct QueueDefinition {
    signed char* pcHead;
    signed char* pcTail;
    signed char* pcWriteTo;
    signed char* pcReadFrom;
    xList xTasksWaitingToSend;
    xList xTasksWaitingToReceive;
    unsigned portBASE_TYPE uxMessagesWaiting;
    unsigned portBASE_TYPE uxLength;
    unsigned portBASE_TYPE uxItemSize;
    void* pxMutexHolder;
    unsigned portBASE_TYPE uxRecursiveCallCount;
    unsigned char ucQueueType;
    unsigned char ucQueueNumber;
};
typedef QueueDefinition xQUEUE;

#endif
