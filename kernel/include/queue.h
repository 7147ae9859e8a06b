// Queues of items copied by value; mutexes are queues of one empty item.
#ifndef QUEUE_H
#define QUEUE_H

#include "FreeRTOS.h"

typedef void* xQueueHandle;

#define queueSEND_TO_BACK (0)
#define queueSEND_TO_FRONT (1)

#define queueQUEUE_TYPE_BASE (0U)
#define queueQUEUE_TYPE_MUTEX (1U)
#define queueQUEUE_TYPE_COUNTING_SEMAPHORE (2U)
#define queueQUEUE_TYPE_BINARY_SEMAPHORE (3U)
#define queueQUEUE_TYPE_RECURSIVE_MUTEX (4U)

xQueueHandle xQueueGenericCreate(unsigned portBASE_TYPE uxQueueLength, unsigned portBASE_TYPE uxItemSize,
                                 unsigned char ucQueueType);
xQueueHandle xQueueCreateMutex(unsigned char ucQueueType);
void vQueueDelete(xQueueHandle pxQueue);

signed portBASE_TYPE xQueueGenericSend(xQueueHandle pxQueue, const void* const pvItemToQueue,
                                       portTickType xTicksToWait, portBASE_TYPE xCopyPosition);
signed portBASE_TYPE xQueueGenericReceive(xQueueHandle pxQueue, void* const pvBuffer, portTickType xTicksToWait,
                                          portBASE_TYPE xJustPeeking);
signed portBASE_TYPE xQueueGenericSendFromISR(xQueueHandle pxQueue, const void* const pvItemToQueue,
                                              signed portBASE_TYPE* pxHigherPriorityTaskWoken,
                                              portBASE_TYPE xCopyPosition);
signed portBASE_TYPE xQueueReceiveFromISR(xQueueHandle pxQueue, void* const pvBuffer,
                                          signed portBASE_TYPE* pxHigherPriorityTaskWoken);
unsigned portBASE_TYPE uxQueueMessagesWaiting(const xQueueHandle pxQueue);
unsigned portBASE_TYPE uxQueueMessagesWaitingFromISR(const xQueueHandle pxQueue);
signed portBASE_TYPE xQueueIsQueueEmptyFromISR(const xQueueHandle pxQueue);
signed portBASE_TYPE xQueueIsQueueFullFromISR(const xQueueHandle pxQueue);

portBASE_TYPE xQueueTakeMutexRecursive(xQueueHandle xMutex, portTickType xBlockTime);
portBASE_TYPE xQueueGiveMutexRecursive(xQueueHandle xMutex);
void* xQueueGetMutexHolder(xQueueHandle xSemaphore);

void vQueueAddToRegistry(xQueueHandle xQueue, signed char* pcName);
void vQueueUnregisterQueue(xQueueHandle xQueue);

#define xQueueCreate(uxQueueLength, uxItemSize) xQueueGenericCreate((uxQueueLength), (uxItemSize), queueQUEUE_TYPE_BASE)
#define xQueueSendToBack(xQueue, pvItemToQueue, xTicksToWait) \
    xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
#define xQueueSendToFront(xQueue, pvItemToQueue, xTicksToWait) \
    xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_FRONT)
#define xQueueSend(xQueue, pvItemToQueue, xTicksToWait) \
    xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
#define xQueueReceive(xQueue, pvBuffer, xTicksToWait) xQueueGenericReceive((xQueue), (pvBuffer), (xTicksToWait), pdFALSE)
#define xQueuePeek(xQueue, pvBuffer, xTicksToWait) xQueueGenericReceive((xQueue), (pvBuffer), (xTicksToWait), pdTRUE)
#define xQueueSendToBackFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken) \
    xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueSEND_TO_BACK)
#define xQueueSendFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken) \
    xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueSEND_TO_BACK)

#endif
