// The kernel heap: best fit over a static array, blocks kept in a free list
// sorted by size; freed blocks go back to the list whole, never merged.
#include "FreeRTOS.h"
#include "heap_block.h"
#include "task.h"

namespace {

constexpr size_t heapMINIMUM_BLOCK_SIZE = heapSTRUCT_SIZE * 2;

alignas(portBYTE_ALIGNMENT) unsigned char ucHeap[configTOTAL_HEAP_SIZE];
xBlockLink xStart;
xBlockLink xEnd;
size_t xFreeBytesRemaining;
bool xHeapHasBeenInitialised;

void prvInsertBlockIntoFreeList(xBlockLink* pxBlockToInsert) {
    xBlockLink* pxIterator = &xStart;
    while (pxIterator->pxNextFreeBlock->xBlockSize < pxBlockToInsert->xBlockSize) {
        pxIterator = pxIterator->pxNextFreeBlock;
    }
    pxBlockToInsert->pxNextFreeBlock = pxIterator->pxNextFreeBlock;
    pxIterator->pxNextFreeBlock = pxBlockToInsert;
}

void prvHeapInit() {
    xStart.pxNextFreeBlock = reinterpret_cast<xBlockLink*>(ucHeap);
    xStart.xBlockSize = 0;
    xEnd.xBlockSize = configTOTAL_HEAP_SIZE;
    xEnd.pxNextFreeBlock = NULL;
    xBlockLink* pxFirstFreeBlock = reinterpret_cast<xBlockLink*>(ucHeap);
    pxFirstFreeBlock->xBlockSize = configTOTAL_HEAP_SIZE;
    pxFirstFreeBlock->pxNextFreeBlock = &xEnd;
    xFreeBytesRemaining = configTOTAL_HEAP_SIZE;
    xHeapHasBeenInitialised = true;
}

}  // namespace

size_t xPortHeapBlockSize(size_t xWantedSize) { return prvHeapBlockSize(xWantedSize); }

void* pvPortMalloc(size_t xWantedSize) {
    void* pvReturn = NULL;
    vTaskSuspendAll();
    if (!xHeapHasBeenInitialised) prvHeapInit();
    if (xWantedSize > 0 && xWantedSize < configTOTAL_HEAP_SIZE) {
        const size_t xBlockSize = prvHeapBlockSize(xWantedSize);
        if (xBlockSize < configTOTAL_HEAP_SIZE) {
            xBlockLink* pxPreviousBlock = &xStart;
            xBlockLink* pxBlock = xStart.pxNextFreeBlock;
            while (pxBlock->xBlockSize < xBlockSize && pxBlock->pxNextFreeBlock != NULL) {
                pxPreviousBlock = pxBlock;
                pxBlock = pxBlock->pxNextFreeBlock;
            }
            if (pxBlock != &xEnd) {
                pvReturn = reinterpret_cast<unsigned char*>(pxBlock) + heapSTRUCT_SIZE;
                pxPreviousBlock->pxNextFreeBlock = pxBlock->pxNextFreeBlock;
                if (pxBlock->xBlockSize - xBlockSize > heapMINIMUM_BLOCK_SIZE) {
                    xBlockLink* pxNewBlockLink =
                        reinterpret_cast<xBlockLink*>(reinterpret_cast<unsigned char*>(pxBlock) + xBlockSize);
                    pxNewBlockLink->xBlockSize = pxBlock->xBlockSize - xBlockSize;
                    pxBlock->xBlockSize = xBlockSize;
                    prvInsertBlockIntoFreeList(pxNewBlockLink);
                }
                xFreeBytesRemaining -= pxBlock->xBlockSize;
            }
        }
    }
    xTaskResumeAll();
#if configUSE_MALLOC_FAILED_HOOK == 1
    if (pvReturn == NULL) vApplicationMallocFailedHook();
#endif
    return pvReturn;
}

void vPortFree(void* pv) {
    if (pv == NULL) return;
    xBlockLink* pxLink = reinterpret_cast<xBlockLink*>(static_cast<unsigned char*>(pv) - heapSTRUCT_SIZE);
    vTaskSuspendAll();
    prvInsertBlockIntoFreeList(pxLink);
    xFreeBytesRemaining += pxLink->xBlockSize;
    xTaskResumeAll();
}

size_t xPortGetFreeHeapSize(void) {
    return xHeapHasBeenInitialised ? xFreeBytesRemaining : configTOTAL_HEAP_SIZE;
}

size_t xPortGetTakenHeapSize(void) { return configTOTAL_HEAP_SIZE - xPortGetFreeHeapSize(); }
