// The kernel's state as a debugger reads it from the image's RAM: the
// running task's record, task stacks and their paint, the heap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/image/figures.h"
#include "sim/image/symbols.h"

namespace sim::image {


class KernelView {
public:
    // The kernel's stack paint, and the bytes checked at a task's lowest end.
    static constexpr std::uint8_t kStackPaint = 0xA5;
    static constexpr std::uint32_t kGuardBytes = 16;

    // The kernel's state lies in the SRAM buffer given, at ram_base.
    KernelView(const SymbolTable& symbols, const std::vector<std::uint8_t>& ram, std::uint32_t ram_base);

    bool has_kernel() const { return current_tcb_.has_value(); }

    struct Task {
        std::uint32_t record;
        std::string name;  // the kernel's
        std::string function;
        std::uint32_t stack_base;  // lowest word
        std::uint32_t stack_top;   // where its stack pointer started
    };

    // A task resumed in thread mode with this process stack pointer: the
    // first time, its stack top is learnt. Returns the running task.
    const Task* on_task_resumed(std::uint32_t psp, std::uint32_t entry_pc);
    // The running task, if known.
    const Task* running() const;

    // Why a frame about to be pushed at `frame` overflows the running
    // task's stack, or empty when it does not.
    std::optional<std::string> overflow(std::uint32_t frame) const;

    // A queue record's state: items waiting, its length and item size.
    struct QueueState {
        unsigned waiting;
        unsigned length;
        unsigned item_size;
    };
    std::optional<QueueState> queue(std::uint32_t record) const;

    std::vector<TaskStackFigure> task_figures() const;
    std::optional<std::uint32_t> heap_used() const;
    std::optional<std::uint32_t> heap_size() const;

private:
    std::optional<std::uint32_t> word(std::uint32_t address) const;
    std::optional<std::uint8_t> byte(std::uint32_t address) const {
        if (address - ram_base_ >= ram_.size()) return std::nullopt;
        return ram_[address - ram_base_];
    }
    std::uint32_t untouched_bytes(std::uint32_t base, std::uint32_t top) const;

    const SymbolTable& symbols_;
    const std::vector<std::uint8_t>& ram_;
    std::uint32_t ram_base_;
    std::optional<std::uint32_t> current_tcb_;
    std::optional<std::uint32_t> free_bytes_;
    const Symbol* heap_ = nullptr;
    std::vector<Task> tasks_;
};

}  // namespace sim::image
