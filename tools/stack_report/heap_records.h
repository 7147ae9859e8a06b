// The kernel's record sizes for the chip build's configuration, as the chip
// compiler lays them out; written by heap_records.cpp into its own section.
#pragma once

#include <stdint.h>

namespace stack_report {

constexpr uint32_t kHeapRecordsMagic = 0x48524546u;

struct HeapRecords {
    uint32_t magic;
    uint32_t heap_size;         // the kernel heap in bytes
    uint32_t block_header;      // the allocator's header of each block
    uint32_t alignment;         // block sizes are multiples of this
    uint32_t task_record;       // one task record
    uint32_t queue_record;      // one queue or mutex record
    uint32_t stack_word;        // bytes per stack word
    uint32_t idle_stack_words;  // the idle task's stack depth
};

}  // namespace stack_report
