// Cortex-M3 exception model: priorities, pending and active state, BASEPRI
// and PRIMASK, preemption, nesting and tail-chaining.
//
// Exception numbers follow the architecture: SVCall 11, PendSV 14, SysTick
// 15, device interrupt n at 16 + n. Priority fields are 8 bits wide, of which
// the chip implements the upper five. An exception preempts only when its
// priority is strictly higher (numerically lower) than the execution
// priority; among pending exceptions of equal priority the lower number wins.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/trace/hub.h"

namespace sim {

class Cpu {
public:
    static constexpr int kMaxExceptions = 64;
    static constexpr int kIrqBase = 16;
    static constexpr int kThreadPriority = 256;
    static constexpr std::uint8_t kImplementedMask = 0xF8;

    using Handler = void (*)();
    using HaltFn = std::function<void(std::string)>;

    // Exception entry and exit, BASEPRI and request lines are reported to hub.
    Cpu(int irq_count, HaltFn halt, trace::Hub& hub);

    int irq_count() const { return irq_count_; }
    static const char* exception_name(int exception);

    // The vector table of the host: a null handler halts the core.
    void set_handler(int exception, Handler handler);

    // NVIC and SCB state.
    void set_irq_enabled(int irq, bool enabled);
    bool irq_enabled(int irq) const;
    void set_pending(int exception);
    void clear_pending(int exception);
    bool is_pending(int exception) const { return (pending_ >> exception) & 1; }
    bool is_active(int exception) const { return (active_mask_ >> exception) & 1; }
    void set_priority(int exception, std::uint8_t field);
    std::uint8_t priority_field(int exception) const { return priority_[exception]; }

    // A device's interrupt request line; level sensitive, as on the NVIC.
    void set_irq_line(int irq, bool asserted) {
        const int e = kIrqBase + irq;
        const std::uint64_t b = std::uint64_t{1} << e;
        if (hub_.wants<trace::IrqLine>() && ((line_ & b) != 0) != asserted) hub_.emit<trace::IrqLine>(irq, asserted);
        if (asserted) {
            line_ |= b;
            if ((active_mask_ & b) == 0) pending_ |= b;
        } else {
            line_ &= ~b;
        }
    }

    std::uint8_t basepri() const { return basepri_; }
    void set_basepri(std::uint8_t value) {
        basepri_ = value & kImplementedMask;
        update_execution_priority();
        hub_.emit<trace::BasepriChange>(basepri_);
    }
    bool primask() const { return primask_; }
    void set_primask(bool value);

    // Number of the exception being handled, 0 in thread mode.
    int current_exception() const { return depth_ == 0 ? 0 : active_[depth_ - 1].exception; }
    // The exceptions being handled, the innermost last.
    std::vector<int> active_exceptions() const {
        std::vector<int> list;
        list.reserve(static_cast<std::size_t>(depth_));
        for (int i = 0; i < depth_; ++i) list.push_back(active_[i].exception);
        return list;
    }
    bool irq_line(int irq) const { return (line_ >> (kIrqBase + irq)) & 1; }
    int execution_priority() const { return exec_priority_; }

    // Takes every pending exception that beats the execution priority,
    // nesting and tail-chaining, and returns to the interrupted code.
    // Some exception is pending and enabled: what wakes a core from WFI.
    bool wake_pending() const { return (pending_ & enabled_) != 0; }
    void take_pending() {
        if ((pending_ & enabled_) != 0 && !stopped_) take_pending_slow();
    }

    // The SVC instruction: SVCall is taken at once or escalates to HardFault.
    void svc();

    // Exception return for a context that was entered fresh from a handler
    // (a task started by SVCall or PendSV): leaves the active exception.
    void return_from_exception();

    std::uint64_t exceptions_taken() const { return exceptions_taken_; }

    // For a core that performs the exception entry and return itself (the
    // emulated image): the model only decides, it calls no handler.
    bool has_pending_enabled() const { return (pending_ & enabled_) != 0 && !stopped_; }
    // The exception that would be taken now, or 0 when none beats the
    // execution priority.
    int exception_to_take() const;
    int priority(int exception) const { return priority_of(exception); }
    // The core entered the exception: it is active and no longer pending.
    void activate(int exception);
    // The core returned from the innermost active exception; false (and no
    // change) when that is not the one given.
    bool deactivate(int exception);

private:
    int priority_of(int exception) const { return effective_[exception]; }
    void take_pending_slow();
    void push_active(int exception);
    void enter(int exception);
    void leave();
    void update_execution_priority() {
        int p = depth_ == 0 ? kThreadPriority : active_[depth_ - 1].priority;
        if (basepri_ != 0 && basepri_ < p) p = basepri_;
        if (primask_) p = std::min(p, 0);
        exec_priority_ = p;
    }
    void restack_priorities();

    int irq_count_;
    HaltFn halt_;
    trace::Hub& hub_;
    std::uint64_t pending_ = 0;
    std::uint64_t enabled_ = 0;  // system exceptions are always enabled
    std::uint64_t line_ = 0;     // asserted device request lines, by exception number
    std::uint64_t active_mask_ = 0;
    struct Active {
        int exception;
        int priority;  // the highest of the active exceptions' up to this one
    };
    Active active_[kMaxExceptions] = {};  // an exception is active at most once
    int depth_ = 0;
    std::uint8_t priority_[kMaxExceptions] = {};
    int effective_[kMaxExceptions] = {};  // the priority that decides: fixed for Reset, NMI, HardFault
    Handler handlers_[kMaxExceptions] = {};
    std::uint8_t basepri_ = 0;
    bool primask_ = false;
    int exec_priority_ = kThreadPriority;
    std::uint64_t exceptions_taken_ = 0;
    bool stopped_ = false;  // halted: no further exception is taken
};

}  // namespace sim
