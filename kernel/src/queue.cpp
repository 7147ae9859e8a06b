// Queues: a ring of fixed-size items copied by value, with the tasks that
// wait to send and to receive kept in priority order. A mutex is a queue of
// one empty item that remembers its holder.
#include <string.h>

#include "FreeRTOS.h"
#include "queue.h"
#include "task.h"
#include "queue_record.h"

namespace {

struct xQueueRegistryItem {
    signed char* pcQueueName;
    xQueueHandle xHandle;
};
xQueueRegistryItem xQueueRegistry[configQUEUE_REGISTRY_SIZE];
unsigned char ucQueueNumber;

bool prvIsMutex(const xQUEUE* pxQueue) {
    return pxQueue->ucQueueType == queueQUEUE_TYPE_MUTEX || pxQueue->ucQueueType == queueQUEUE_TYPE_RECURSIVE_MUTEX;
}

bool prvSchedulerRunning() { return xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED; }

void prvYieldIfRunning() {
    if (prvSchedulerRunning()) portYIELD_WITHIN_API();
}

// Readies the first task waiting on the list; true when it should run
// before the caller.
bool prvWakeFirstWaiter(xList* pxList) {
    return !listLIST_IS_EMPTY(pxList) && xTaskRemoveFromEventList(pxList) != pdFALSE;
}

// For a call that found the queue full or empty: whether it waits (again),
// which it does not without block time or once that time is up.
bool prvKeepWaiting(xTimeOutType* pxTimeOut, bool* pxEntryTimeSet, portTickType* pxTicksToWait) {
    if (*pxTicksToWait == 0) return false;
    if (!*pxEntryTimeSet) {
        vTaskSetTimeOutState(pxTimeOut);
        *pxEntryTimeSet = true;
        return true;
    }
    return xTaskCheckForTimeOut(pxTimeOut, pxTicksToWait) == pdFALSE;
}

void prvCopyDataToQueue(xQUEUE* pxQueue, const void* pvItemToQueue, portBASE_TYPE xPosition) {
    if (pxQueue->uxItemSize == 0) {
        if (prvIsMutex(pxQueue)) {
            vTaskPriorityDisinherit(pxQueue->pxMutexHolder);
            pxQueue->pxMutexHolder = NULL;
        }
    } else if (xPosition == queueSEND_TO_BACK) {
        memcpy(pxQueue->pcWriteTo, pvItemToQueue, pxQueue->uxItemSize);
        pxQueue->pcWriteTo += pxQueue->uxItemSize;
        if (pxQueue->pcWriteTo >= pxQueue->pcTail) pxQueue->pcWriteTo = pxQueue->pcHead;
    } else {
        memcpy(pxQueue->pcReadFrom, pvItemToQueue, pxQueue->uxItemSize);
        if (pxQueue->pcReadFrom == pxQueue->pcHead) {
            pxQueue->pcReadFrom = pxQueue->pcTail - pxQueue->uxItemSize;
        } else {
            pxQueue->pcReadFrom -= pxQueue->uxItemSize;
        }
    }
    ++pxQueue->uxMessagesWaiting;
}

void prvCopyDataFromQueue(xQUEUE* pxQueue, void* pvBuffer) {
    if (pxQueue->uxItemSize == 0) return;
    pxQueue->pcReadFrom += pxQueue->uxItemSize;
    if (pxQueue->pcReadFrom >= pxQueue->pcTail) pxQueue->pcReadFrom = pxQueue->pcHead;
    // Only a semaphore (item size 0, returned above) is read without a buffer.
    memcpy(pvBuffer, pxQueue->pcReadFrom, pxQueue->uxItemSize);  // NOLINT(clang-analyzer-unix.cstring.NullArg,clang-analyzer-core.NonNullParamChecker)
}

xQUEUE* prvAllocateQueue(unsigned portBASE_TYPE uxLength, unsigned portBASE_TYPE uxItemSize, unsigned char ucType) {
    xQUEUE* const pxQueue = static_cast<xQUEUE*>(pvPortMalloc(sizeof(xQUEUE)));
    if (pxQueue == NULL) return NULL;
    pxQueue->pcHead = NULL;
    pxQueue->pcTail = NULL;
    pxQueue->pcWriteTo = NULL;
    pxQueue->pcReadFrom = NULL;
    pxQueue->uxMessagesWaiting = 0;
    pxQueue->uxLength = uxLength;
    pxQueue->uxItemSize = uxItemSize;
    pxQueue->pxMutexHolder = NULL;
    pxQueue->uxRecursiveCallCount = 0;
    pxQueue->ucQueueType = ucType;
    pxQueue->ucQueueNumber = ucQueueNumber++;
    vListInitialise(&pxQueue->xTasksWaitingToSend);
    vListInitialise(&pxQueue->xTasksWaitingToReceive);
    return pxQueue;
}

}  // namespace

xQueueHandle xQueueGenericCreate(unsigned portBASE_TYPE uxQueueLength, unsigned portBASE_TYPE uxItemSize,
                                 unsigned char ucQueueType) {
    if (uxQueueLength == 0) return NULL;
    if (uxItemSize != 0 && uxQueueLength > (configTOTAL_HEAP_SIZE - 1) / uxItemSize) return NULL;
    xQUEUE* const pxQueue = prvAllocateQueue(uxQueueLength, uxItemSize, ucQueueType);
    if (pxQueue == NULL) return NULL;
    const size_t xQueueSizeInBytes = static_cast<size_t>(uxQueueLength) * uxItemSize + 1;
    pxQueue->pcHead = static_cast<signed char*>(pvPortMalloc(xQueueSizeInBytes));
    if (pxQueue->pcHead == NULL) {
        vPortFree(pxQueue);
        return NULL;
    }
    pxQueue->pcTail = pxQueue->pcHead + static_cast<size_t>(uxQueueLength) * uxItemSize;
    pxQueue->pcWriteTo = pxQueue->pcHead;
    pxQueue->pcReadFrom = pxQueue->pcHead + static_cast<size_t>(uxQueueLength - 1) * uxItemSize;
    return pxQueue;
}

xQueueHandle xQueueCreateMutex(unsigned char ucQueueType) {
    if (ucQueueType != queueQUEUE_TYPE_MUTEX && ucQueueType != queueQUEUE_TYPE_RECURSIVE_MUTEX) return NULL;
    xQUEUE* const pxQueue = prvAllocateQueue(1, 0, ucQueueType);
    if (pxQueue == NULL) return NULL;
    pxQueue->uxMessagesWaiting = 1;  // created free
    return pxQueue;
}

void vQueueDelete(xQueueHandle pxQueue) {
    if (pxQueue == NULL) return;
    vQueueUnregisterQueue(pxQueue);
    xQUEUE* const pxQ = static_cast<xQUEUE*>(pxQueue);
    vPortFree(pxQ->pcHead);
    vPortFree(pxQ);
}

signed portBASE_TYPE xQueueGenericSend(xQueueHandle xQueue, const void* const pvItemToQueue,
                                       portTickType xTicksToWait, portBASE_TYPE xCopyPosition) {
    xQUEUE* const pxQueue = static_cast<xQUEUE*>(xQueue);
    if (pxQueue == NULL || (pvItemToQueue == NULL && pxQueue->uxItemSize != 0)) return errQUEUE_FULL;
    if (!prvSchedulerRunning()) xTicksToWait = 0;
    bool xEntryTimeSet = false;
    xTimeOutType xTimeOut;
    for (;;) {
        taskENTER_CRITICAL();
        // Only the holder gives a mutex back.
        if (prvIsMutex(pxQueue) && pxQueue->uxMessagesWaiting == 0 &&
            pxQueue->pxMutexHolder != xTaskGetCurrentTaskHandle()) {
            taskEXIT_CRITICAL();
            return pdFAIL;
        }
        if (pxQueue->uxMessagesWaiting < pxQueue->uxLength) {
            prvCopyDataToQueue(pxQueue, pvItemToQueue, xCopyPosition);
            traceQUEUE_SEND(pxQueue);
            if (prvWakeFirstWaiter(&pxQueue->xTasksWaitingToReceive)) prvYieldIfRunning();
            taskEXIT_CRITICAL();
            return pdPASS;
        }
        if (!prvKeepWaiting(&xTimeOut, &xEntryTimeSet, &xTicksToWait)) {
            traceQUEUE_SEND_FAILED(pxQueue);
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        vTaskPlaceOnEventList(&pxQueue->xTasksWaitingToSend, xTicksToWait);
        portYIELD_WITHIN_API();
        taskEXIT_CRITICAL();
    }
}

signed portBASE_TYPE xQueueGenericReceive(xQueueHandle xQueue, void* const pvBuffer, portTickType xTicksToWait,
                                          portBASE_TYPE xJustPeeking) {
    xQUEUE* const pxQueue = static_cast<xQUEUE*>(xQueue);
    if (pxQueue == NULL || (pvBuffer == NULL && pxQueue->uxItemSize != 0)) return pdFALSE;
    if (!prvSchedulerRunning()) xTicksToWait = 0;
    bool xEntryTimeSet = false;
    xTimeOutType xTimeOut;
    for (;;) {
        taskENTER_CRITICAL();
        if (pxQueue->uxMessagesWaiting > 0) {
            signed char* const pcOriginalReadPosition = pxQueue->pcReadFrom;
            prvCopyDataFromQueue(pxQueue, pvBuffer);
            bool xWake = false;
            if (xJustPeeking == pdFALSE) {
                --pxQueue->uxMessagesWaiting;
                traceQUEUE_RECEIVE(pxQueue);
                if (prvIsMutex(pxQueue)) pxQueue->pxMutexHolder = xTaskGetCurrentTaskHandle();
                xWake = prvWakeFirstWaiter(&pxQueue->xTasksWaitingToSend);
            } else {
                pxQueue->pcReadFrom = pcOriginalReadPosition;
                // The item stays: another waiting reader may take it too.
                xWake = prvWakeFirstWaiter(&pxQueue->xTasksWaitingToReceive);
            }
            if (xWake) prvYieldIfRunning();
            taskEXIT_CRITICAL();
            return pdPASS;
        }
        if (!prvKeepWaiting(&xTimeOut, &xEntryTimeSet, &xTicksToWait)) {
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        if (prvIsMutex(pxQueue)) vTaskPriorityInherit(pxQueue->pxMutexHolder);
        vTaskPlaceOnEventList(&pxQueue->xTasksWaitingToReceive, xTicksToWait);
        portYIELD_WITHIN_API();
        taskEXIT_CRITICAL();
    }
}

signed portBASE_TYPE xQueueGenericSendFromISR(xQueueHandle xQueue, const void* const pvItemToQueue,
                                              signed portBASE_TYPE* pxHigherPriorityTaskWoken,
                                              portBASE_TYPE xCopyPosition) {
    xQUEUE* const pxQueue = static_cast<xQUEUE*>(xQueue);
    if (pxQueue == NULL || prvIsMutex(pxQueue) || (pvItemToQueue == NULL && pxQueue->uxItemSize != 0)) {
        return errQUEUE_FULL;
    }
    signed portBASE_TYPE xReturn = errQUEUE_FULL;
    const uint32_t ulMask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (pxQueue->uxMessagesWaiting < pxQueue->uxLength) {
        prvCopyDataToQueue(pxQueue, pvItemToQueue, xCopyPosition);
        traceQUEUE_SEND_FROM_ISR(pxQueue);
        if (prvWakeFirstWaiter(&pxQueue->xTasksWaitingToReceive) && pxHigherPriorityTaskWoken != NULL) {
            *pxHigherPriorityTaskWoken = pdTRUE;
        }
        xReturn = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(ulMask);
    return xReturn;
}

signed portBASE_TYPE xQueueReceiveFromISR(xQueueHandle xQueue, void* const pvBuffer,
                                          signed portBASE_TYPE* pxHigherPriorityTaskWoken) {
    xQUEUE* const pxQueue = static_cast<xQUEUE*>(xQueue);
    if (pxQueue == NULL || prvIsMutex(pxQueue) || (pvBuffer == NULL && pxQueue->uxItemSize != 0)) return pdFAIL;
    signed portBASE_TYPE xReturn = pdFAIL;
    const uint32_t ulMask = portSET_INTERRUPT_MASK_FROM_ISR();
    if (pxQueue->uxMessagesWaiting > 0) {
        prvCopyDataFromQueue(pxQueue, pvBuffer);
        --pxQueue->uxMessagesWaiting;
        traceQUEUE_RECEIVE_FROM_ISR(pxQueue);
        if (prvWakeFirstWaiter(&pxQueue->xTasksWaitingToSend) && pxHigherPriorityTaskWoken != NULL) {
            *pxHigherPriorityTaskWoken = pdTRUE;
        }
        xReturn = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(ulMask);
    return xReturn;
}

unsigned portBASE_TYPE uxQueueMessagesWaiting(const xQueueHandle xQueue) {
    if (xQueue == NULL) return 0;
    taskENTER_CRITICAL();
    const unsigned portBASE_TYPE uxReturn = static_cast<const xQUEUE*>(xQueue)->uxMessagesWaiting;
    taskEXIT_CRITICAL();
    return uxReturn;
}

unsigned portBASE_TYPE uxQueueMessagesWaitingFromISR(const xQueueHandle xQueue) {
    return xQueue == NULL ? 0 : static_cast<const xQUEUE*>(xQueue)->uxMessagesWaiting;
}

signed portBASE_TYPE xQueueIsQueueEmptyFromISR(const xQueueHandle xQueue) {
    return xQueue == NULL || static_cast<const xQUEUE*>(xQueue)->uxMessagesWaiting == 0 ? pdTRUE : pdFALSE;
}

signed portBASE_TYPE xQueueIsQueueFullFromISR(const xQueueHandle xQueue) {
    if (xQueue == NULL) return pdTRUE;
    const xQUEUE* const pxQueue = static_cast<const xQUEUE*>(xQueue);
    return pxQueue->uxMessagesWaiting == pxQueue->uxLength ? pdTRUE : pdFALSE;
}

portBASE_TYPE xQueueTakeMutexRecursive(xQueueHandle xMutex, portTickType xBlockTime) {
    xQUEUE* const pxMutex = static_cast<xQUEUE*>(xMutex);
    if (pxMutex == NULL || pxMutex->ucQueueType != queueQUEUE_TYPE_RECURSIVE_MUTEX) return pdFAIL;
    if (pxMutex->pxMutexHolder == xTaskGetCurrentTaskHandle() && pxMutex->uxMessagesWaiting == 0) {
        ++pxMutex->uxRecursiveCallCount;
        return pdPASS;
    }
    const portBASE_TYPE xReturn = xQueueGenericReceive(pxMutex, NULL, xBlockTime, pdFALSE);
    if (xReturn == pdPASS) ++pxMutex->uxRecursiveCallCount;
    return xReturn;
}

portBASE_TYPE xQueueGiveMutexRecursive(xQueueHandle xMutex) {
    xQUEUE* const pxMutex = static_cast<xQUEUE*>(xMutex);
    if (pxMutex == NULL || pxMutex->ucQueueType != queueQUEUE_TYPE_RECURSIVE_MUTEX) return pdFAIL;
    if (pxMutex->pxMutexHolder != xTaskGetCurrentTaskHandle() || pxMutex->uxMessagesWaiting != 0) return pdFAIL;
    --pxMutex->uxRecursiveCallCount;
    if (pxMutex->uxRecursiveCallCount == 0) xQueueGenericSend(pxMutex, NULL, 0, queueSEND_TO_BACK);
    return pdPASS;
}

void* xQueueGetMutexHolder(xQueueHandle xSemaphore) {
    const xQUEUE* const pxQueue = static_cast<const xQUEUE*>(xSemaphore);
    if (pxQueue == NULL || !prvIsMutex(pxQueue)) return NULL;
    taskENTER_CRITICAL();
    void* const pxHolder = pxQueue->uxMessagesWaiting == 0 ? pxQueue->pxMutexHolder : NULL;
    taskEXIT_CRITICAL();
    return pxHolder;
}

void vQueueAddToRegistry(xQueueHandle xQueue, signed char* pcName) {
    for (auto& xItem : xQueueRegistry) {
        if (xItem.pcQueueName == NULL) {
            xItem.pcQueueName = pcName;
            xItem.xHandle = xQueue;
            return;
        }
    }
}

// The handle is the kernel's interface type, as for every other queue call.
// cppcheck-suppress constParameter
void vQueueUnregisterQueue(xQueueHandle xQueue) {
    for (auto& xItem : xQueueRegistry) {
        if (xItem.xHandle == xQueue) {
            xItem.pcQueueName = NULL;
            xItem.xHandle = NULL;
            return;
        }
    }
}
