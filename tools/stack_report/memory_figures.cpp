#include "memory_figures.h"

#include <sstream>
#include <stdexcept>

namespace stack_report {

ImageSize read_size(std::istream& in) {
    std::string header;
    std::string line;
    if (!std::getline(in, header) || !std::getline(in, line)) {
        throw std::runtime_error("size report: two lines expected");
    }
    std::istringstream words(line);
    ImageSize s;
    if (!(words >> s.text >> s.data >> s.bss)) {
        throw std::runtime_error("size report: no text, data and bss in: " + line);
    }
    return s;
}

HeapRecords read_heap_records(std::istream& in) {
    HeapRecords r{};
    std::uint32_t* fields = &r.magic;
    constexpr std::size_t count = sizeof(HeapRecords) / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b[4];
        if (!in.read(reinterpret_cast<char*>(b), sizeof b)) throw std::runtime_error("heap records: file too short");
        fields[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    if (r.magic != kHeapRecordsMagic) throw std::runtime_error("heap records: wrong magic word");
    if (r.alignment == 0) throw std::runtime_error("heap records: zero alignment");
    return r;
}

std::uint32_t heap_block(const HeapRecords& records, std::uint32_t requested) {
    const std::uint32_t size = requested + records.block_header;
    return (size + records.alignment - 1) / records.alignment * records.alignment;
}

std::vector<HeapObject> startup_heap(const HeapRecords& r, const StartupObjects& objects) {
    std::vector<HeapObject> out;
    auto add = [&](std::string what, std::uint32_t requested) {
        out.push_back({std::move(what), requested, heap_block(r, requested)});
    };
    for (const auto& m : objects.mutexes) add(m + " (mutex)", r.queue_record);
    for (const auto& q : objects.queues) {
        add(q.name + " queue record", r.queue_record);
        add(q.name + " queue storage", q.length * q.item_size + 1);
    }
    for (const auto& t : objects.tasks) {
        add(t.name + " task record", r.task_record);
        add(t.name + " stack", t.stack_bytes);
    }
    return out;
}

}  // namespace stack_report
