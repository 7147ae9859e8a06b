// Semaphores and mutexes, built on the queues.
#ifndef SEMAPHORE_H
#define SEMAPHORE_H

#include "queue.h"

typedef xQueueHandle xSemaphoreHandle;

#define semBINARY_SEMAPHORE_QUEUE_LENGTH ((unsigned char)1U)
#define semSEMAPHORE_QUEUE_ITEM_LENGTH ((unsigned char)0U)
#define semGIVE_BLOCK_TIME ((portTickType)0U)

#define vSemaphoreCreateBinary(xSemaphore)                                                            \
    do {                                                                                              \
        (xSemaphore) = xQueueGenericCreate(semBINARY_SEMAPHORE_QUEUE_LENGTH, semSEMAPHORE_QUEUE_ITEM_LENGTH, \
                                           queueQUEUE_TYPE_BINARY_SEMAPHORE);                         \
        if ((xSemaphore) != NULL) xSemaphoreGive(xSemaphore);                                         \
    } while (0)

#define xSemaphoreCreateMutex() xQueueCreateMutex(queueQUEUE_TYPE_MUTEX)
#define xSemaphoreCreateRecursiveMutex() xQueueCreateMutex(queueQUEUE_TYPE_RECURSIVE_MUTEX)
#define xSemaphoreTake(xSemaphore, xBlockTime) xQueueGenericReceive(static_cast<xQueueHandle>(xSemaphore), NULL, (xBlockTime), pdFALSE)
#define xSemaphoreGive(xSemaphore) xQueueGenericSend(static_cast<xQueueHandle>(xSemaphore), NULL, semGIVE_BLOCK_TIME, queueSEND_TO_BACK)
#define xSemaphoreTakeRecursive(xMutex, xBlockTime) xQueueTakeMutexRecursive((xMutex), (xBlockTime))
#define xSemaphoreGiveRecursive(xMutex) xQueueGiveMutexRecursive((xMutex))
#define xSemaphoreGiveFromISR(xSemaphore, pxHigherPriorityTaskWoken) \
    xQueueGenericSendFromISR(static_cast<xQueueHandle>(xSemaphore), NULL, (pxHigherPriorityTaskWoken), queueSEND_TO_BACK)
#define vSemaphoreDelete(xSemaphore) vQueueDelete(static_cast<xQueueHandle>(xSemaphore))

#endif
