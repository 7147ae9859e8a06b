/*
 * Reads a running kernel's records straight out of the emulated SRAM, finding its globals through
 * the ELF's symbols. A task becomes known when it is first resumed: its record, stack base and
 * starting stack pointer are stored then, and the overflow check and the stack figures work from
 * that list. Every read is bounds-checked, and an address outside the RAM or a missing symbol
 * gives an empty result.
 */
#include "sim/image/kernel_view.h"

#include <algorithm>

namespace sim::image {

namespace {
// The task record of the chip build (kernel/src/tcb.h, 32-bit pointers).
constexpr std::uint32_t kRecordStack = 48;  // pxStack: the lowest word of the task's stack
constexpr std::uint32_t kRecordName = 52;   // pcTaskName
constexpr std::uint32_t kNameBytes = 12;
// The queue record (kernel/src/queue_record.h): four pointers and two lists
// of 20 bytes, then the counts.
constexpr std::uint32_t kQueueWaiting = 56;  // uxMessagesWaiting
constexpr std::uint32_t kQueueLength = 60;   // uxLength
constexpr std::uint32_t kQueueItemSize = 64; // uxItemSize
}  // namespace

// Both references are kept, so the symbol table and the RAM buffer must outlive this object; the
// RAM is read afresh on each query.
KernelView::KernelView(const SymbolTable& symbols, const std::vector<std::uint8_t>& ram, std::uint32_t ram_base)
    : symbols_(symbols), ram_(ram), ram_base_(ram_base) {
    current_tcb_ = symbols.address_of("pxCurrentTCB");
    free_bytes_ = symbols.address_of("xFreeBytesRemaining");
    heap_ = symbols.find("ucHeap");
}

std::optional<std::uint32_t> KernelView::word(std::uint32_t address) const {
    const std::uint32_t offset = address - ram_base_;
    // An address below the base wraps to a huge offset and fails the first test, which also keeps
    // the subtraction from wrapping. With 32768 bytes, offset 32765 leaves 3 and is refused.
    if (offset >= ram_.size() || ram_.size() - offset < 4) return std::nullopt;
    const std::uint8_t* p = ram_.data() + offset;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

const KernelView::Task* KernelView::running() const {
    if (!current_tcb_) return nullptr;
    const auto record = word(*current_tcb_);
    if (!record) return nullptr;
    for (const Task& t : tasks_) {
        if (t.record == *record) return &t;
    }
    return nullptr;
}

// The pointer returned lies in tasks_, and learning another task may move it, so it must not be
// kept across calls.
const KernelView::Task* KernelView::on_task_resumed(std::uint32_t psp, std::uint32_t entry_pc) {
    if (const Task* known = running()) return known;
    if (!current_tcb_) return nullptr;
    const auto record = word(*current_tcb_);
    if (!record || *record == 0) return nullptr;
    const auto base = word(*record + kRecordStack);
    // Nothing is stored for such a pointer, so a later resume tries again; what is stored has its
    // top above its base, which the size in task_figures relies on.
    if (!base || *base >= psp) return nullptr;
    const Symbol* f = symbols_.function_at(entry_pc & ~1u);
    std::string name;
    for (std::uint32_t i = 0; i < kNameBytes; ++i) {
        const auto c = byte(*record + kRecordName + i);
        if (!c || *c == 0) break;
        name.push_back(static_cast<char>(*c));
    }
    tasks_.push_back({*record, std::move(name), f != nullptr ? f->name : hex32(entry_pc), *base, psp});
    return &tasks_.back();
}

std::optional<std::string> KernelView::overflow(std::uint32_t frame) const {
    const Task* t = running();
    if (t == nullptr) return std::nullopt;
    auto range = [t] { return " (its stack is " + hex32(t->stack_base) + " to " + hex32(t->stack_top) + ")"; };
    if (frame < t->stack_base)
        return "stack overflow: task " + t->function + " would stack an exception frame at " + hex32(frame) + ", " +
               std::to_string(t->stack_base - frame) + " bytes below its stack" + range();
    // The frame may fit while earlier pushes have already gone deep, so the lowest bytes are
    // checked too.
    for (std::uint32_t a = t->stack_base; a < t->stack_base + kGuardBytes && a < t->stack_top; ++a) {
        const auto b = byte(a);
        if (b && *b != kStackPaint)
            return "stack overflow: task " + t->function + " has written the paint of its lowest " +
                   std::to_string(kGuardBytes) + " bytes, at " + hex32(a) + range();
    }
    return std::nullopt;
}

// Stacks grow down, so the paint left from the base up is what was never reached: of 512 bytes
// with 200 still painted, task_figures reports 312 used.
std::uint32_t KernelView::untouched_bytes(std::uint32_t base, std::uint32_t top) const {
    std::uint32_t a = base;
    while (a < top) {
        const auto b = byte(a);
        if (!b || *b != kStackPaint) break;
        ++a;
    }
    return a - base;
}

std::vector<TaskStackFigure> KernelView::task_figures() const {
    std::vector<TaskStackFigure> out;
    for (const Task& t : tasks_) {
        const std::uint32_t bytes = t.stack_top - t.stack_base;
        out.push_back({t.function, bytes, bytes - untouched_bytes(t.stack_base, t.stack_top)});
    }
    return out;
}

std::optional<KernelView::QueueState> KernelView::queue(std::uint32_t record) const {
    const auto waiting = word(record + kQueueWaiting);
    const auto length = word(record + kQueueLength);
    const auto item_size = word(record + kQueueItemSize);
    if (!waiting || !length || !item_size) return std::nullopt;
    return QueueState{*waiting, *length, *item_size};
}

std::optional<std::uint32_t> KernelView::heap_size() const {
    if (heap_ == nullptr || heap_->size == 0) return std::nullopt;
    return heap_->size;
}

std::optional<std::uint32_t> KernelView::heap_used() const {
    const auto size = heap_size();
    if (!size || !free_bytes_) return std::nullopt;
    const auto free = word(*free_bytes_);
    // A free count above the heap's size would wrap the subtraction.
    if (!free || *free > *size) return std::nullopt;
    return *size - *free;
}

}  // namespace sim::image
