// Blocks of the kernel heap: each starts with a header that links the free
// ones, rounded up past the next alignment step (16 bytes on the chip).
#ifndef KERNEL_HEAP_BLOCK_H
#define KERNEL_HEAP_BLOCK_H

#include "FreeRTOS.h"

struct xBlockLink {
    xBlockLink* pxNextFreeBlock;
    size_t xBlockSize;
};

constexpr size_t heapSTRUCT_SIZE = sizeof(xBlockLink) + (portBYTE_ALIGNMENT - (sizeof(xBlockLink) % portBYTE_ALIGNMENT));
constexpr size_t heapBYTE_ALIGNMENT_MASK = portBYTE_ALIGNMENT - 1;

// What one allocation of xWantedSize bytes takes from the heap.
constexpr size_t prvHeapBlockSize(size_t xWantedSize) {
    const size_t xSize = xWantedSize + heapSTRUCT_SIZE;
    return (xSize & heapBYTE_ALIGNMENT_MASK) == 0 ? xSize : xSize + portBYTE_ALIGNMENT - (xSize & heapBYTE_ALIGNMENT_MASK);
}

#endif
