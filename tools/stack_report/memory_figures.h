// Flash, static RAM and the kernel heap taken at start-up.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "heap_records.h"

namespace stack_report {

struct ImageSize {
    std::uint32_t text = 0;
    std::uint32_t data = 0;
    std::uint32_t bss = 0;
    std::uint32_t flash() const { return text + data; }
    std::uint32_t ram() const { return data + bss; }
};

// The Berkeley output of `size`: a header line, then text, data, bss, ...
ImageSize read_size(std::istream& in);

HeapRecords read_heap_records(std::istream& in);

struct HeapObject {
    std::string what;
    std::uint32_t requested = 0;
    std::uint32_t taken = 0;
};

struct StartupObjects {
    std::vector<std::string> mutexes;
    struct Queue {
        std::string name;
        std::uint32_t length = 0;
        std::uint32_t item_size = 0;
    };
    std::vector<Queue> queues;
    struct Task {
        std::string name;
        std::uint32_t stack_bytes = 0;
    };
    std::vector<Task> tasks;  // the idle task last
};

std::uint32_t heap_block(const HeapRecords& records, std::uint32_t requested);

// Every allocation of the start-up, in order.
std::vector<HeapObject> startup_heap(const HeapRecords& records, const StartupObjects& objects);

}  // namespace stack_report
