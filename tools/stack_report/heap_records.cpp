// Compiled by the chip compiler only, never linked: the figures tool reads
// this object's section to know the kernel's record sizes.
#include "heap_records.h"

#include <stddef.h>

#include "FreeRTOS.h"
#include "queue_record.h"
#include "tcb.h"

namespace {

// The allocator's block header: a link and a size, rounded up past the next
// alignment step as the allocator rounds it.
struct BlockLink {
    void* next;
    size_t size;
};
constexpr size_t kBlockHeader = sizeof(BlockLink) + (portBYTE_ALIGNMENT - (sizeof(BlockLink) % portBYTE_ALIGNMENT));

}  // namespace

extern "C" __attribute__((section(".heap_records"), used)) const stack_report::HeapRecords nerifon_heap_records = {
    stack_report::kHeapRecordsMagic,
    configTOTAL_HEAP_SIZE,
    kBlockHeader,
    portBYTE_ALIGNMENT,
    sizeof(tskTCB),
    sizeof(xQUEUE),
    sizeof(portSTACK_TYPE),
    configMINIMAL_STACK_SIZE,
};
