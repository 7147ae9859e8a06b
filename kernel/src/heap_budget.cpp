// On the chip the start-up objects of the firmware take their heap budget:
// the console mutex, the reading queue of 5 x 4 bytes, two tasks of 500
// words and the idle task, each block with its 16-byte header.
#include <stdint.h>

#include "FreeRTOS.h"
#include "heap_block.h"
#include "queue_record.h"
#include "tcb.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
namespace {

constexpr size_t block(size_t wanted) { return prvHeapBlockSize(wanted); }

static_assert(heapSTRUCT_SIZE == 16, "16-byte block headers");

constexpr size_t kStartupHeap = block(sizeof(xQUEUE)) + block(sizeof(xQUEUE)) + block(5 * 4 + 1) +
                                2 * (block(sizeof(tskTCB)) + block(500 * sizeof(portSTACK_TYPE))) +
                                block(sizeof(tskTCB)) + block(configMINIMAL_STACK_SIZE * sizeof(portSTACK_TYPE));

static_assert(sizeof(tskTCB) <= 80 && sizeof(xQUEUE) <= 80, "kernel records fit their 96-byte heap blocks");
static_assert(kStartupHeap == 4888, "the start-up objects take their heap budget");

}  // namespace
#endif
