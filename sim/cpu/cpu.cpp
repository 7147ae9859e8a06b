/*
 * Tracks exceptions as 64-bit masks indexed by exception number (pending, enabled, line, active)
 * plus a stack of the active ones, and derives from these the execution priority that decides what
 * may preempt. Setting state here runs no handler: a pended exception waits until take_pending or
 * svc is called. Those two run host handlers between enter and leave, while activate and
 * deactivate do the same bookkeeping for a core that runs the code itself.
 */
#include "sim/cpu/cpu.h"

#include <stdexcept>

#include "chip/lpc17xx_irq.h"

namespace sim {

namespace {
// The constant must be 64 bits wide before the shift, as exception numbers go up to 63.
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
constexpr int kNmi = 2, kHardFault = 3, kSvcall = 11;
// Enabled from the start, so the single test pending_ & enabled_ serves system exceptions and
// device interrupts alike.
constexpr std::uint64_t kSystemExceptions = bit(2) | bit(3) | bit(4) | bit(5) | bit(6) | bit(11) |
                                            bit(12) | bit(14) | bit(15);

#define NERIFON_IRQ_NAME(name) #name,
// Expanded from the interrupt list, so the position in the array serves as the interrupt number.
const char* const kIrqNames[] = {LPC17XX_IRQS(NERIFON_IRQ_NAME)};
#undef NERIFON_IRQ_NAME
static_assert(sizeof kIrqNames / sizeof kIrqNames[0] == lpc17xx::LPC_IRQ_COUNT);

// Messages are built apart from the halt call: a halted context never
// returns, so nothing it holds may own memory.
std::string unhandled_message(int exception) {
    return "unhandled exception " + std::to_string(exception) + " (" + Cpu::exception_name(exception) +
           "): the default handler loops forever";
}

std::string svc_escalation_message(int execution_priority, int svc_priority) {
    return "HardFault: SVC executed at execution priority " + std::to_string(execution_priority) +
           ", not above SVCall's " + std::to_string(svc_priority);
}
}  // namespace

Cpu::Cpu(int irq_count, HaltFn halt, trace::Hub& hub) : irq_count_(irq_count), halt_(std::move(halt)), hub_(hub) {
    // The state masks have 64 bits and the first 16 numbers are system exceptions, which leaves
    // room for at most 48 interrupts.
    if (irq_count < 0 || irq_count + kIrqBase > kMaxExceptions) throw std::invalid_argument("irq count");
    enabled_ = kSystemExceptions;
    // Negative values beat every configurable priority, which lies between 0 and 248, and also
    // PRIMASK, which raises the execution priority only to 0.
    effective_[1] = -3;
    effective_[kNmi] = -2;
    effective_[kHardFault] = -1;
}

const char* Cpu::exception_name(int exception) {
    switch (exception) {
        case 1: return "Reset";
        case 2: return "NMI";
        case 3: return "HardFault";
        case 4: return "MemManage";
        case 5: return "BusFault";
        case 6: return "UsageFault";
        case 11: return "SVCall";
        case 12: return "DebugMonitor";
        case 14: return "PendSV";
        case 15: return "SysTick";
        default: break;
    }
    // Unnamed system numbers such as 7 or 13 come out negative and fall through to "reserved".
    const int irq = exception - kIrqBase;
    if (irq >= 0 && irq < static_cast<int>(sizeof kIrqNames / sizeof kIrqNames[0])) return kIrqNames[irq];
    return "reserved";
}

void Cpu::set_handler(int exception, Handler handler) { handlers_[exception] = handler; }

// Disabling leaves the pending bit alone, so a request made meanwhile can be taken once the
// interrupt is enabled again.
void Cpu::set_irq_enabled(int irq, bool enabled) {
    const int e = kIrqBase + irq;
    if (enabled)
        enabled_ |= bit(e);
    else
        enabled_ &= ~bit(e);
}

bool Cpu::irq_enabled(int irq) const { return (enabled_ >> (kIrqBase + irq)) & 1; }

void Cpu::set_pending(int exception) { pending_ |= bit(exception); }

void Cpu::clear_pending(int exception) {
    pending_ &= ~bit(exception);
    // A level request that is still asserted pends again at once.
    if ((line_ & bit(exception)) && !is_active(exception)) pending_ |= bit(exception);
}

void Cpu::set_priority(int exception, std::uint8_t field) {
    // The lower three bits are dropped: 0x2F is stored as 0x28.
    priority_[exception] = field & kImplementedMask;
    // Reset, NMI and HardFault keep their fixed priorities; for them only the readable field
    // changes.
    if (exception > kHardFault) effective_[exception] = priority_[exception];
    if (is_active(exception)) restack_priorities();
    update_execution_priority();
}

void Cpu::set_primask(bool value) {
    primask_ = value;
    update_execution_priority();
}

// An active exception's priority changed: the running highest is made again.
void Cpu::restack_priorities() {
    // Each entry holds the minimum up to its depth: priorities 64, 32, 40 from the outside in are
    // stacked as 64, 32, 32.
    int p = kThreadPriority;
    for (int i = 0; i < depth_; ++i) {
        p = std::min(p, priority_of(active_[i].exception));
        active_[i].priority = p;
    }
}

// Each exception that beats the execution priority, until none does (PRIMASK
// masks everything of configurable priority; NMI and HardFault pass).
void Cpu::take_pending_slow() {
    // The choice is made afresh after each return, because a handler may have pended exceptions or
    // changed priorities.
    for (int e = exception_to_take(); e != 0; e = exception_to_take()) {
        enter(e);
        leave();
    }
}

// The exception becomes the innermost active one and no longer pends.
void Cpu::push_active(int exception) {
    pending_ &= ~bit(exception);
    // Taking the minimum with the entry below means that entering an exception never lowers the
    // execution priority.
    active_[depth_] = {exception, std::min(depth_ == 0 ? kThreadPriority : active_[depth_ - 1].priority,
                                           priority_of(exception))};
    ++depth_;
    active_mask_ |= bit(exception);
    update_execution_priority();
    ++exceptions_taken_;
    hub_.emit<trace::ExceptionEntry>(exception);
}

void Cpu::enter(int exception) {
    push_active(exception);
    Handler h = handlers_[exception];
    if (h == nullptr) {
        // Set before the halt, so that exception_to_take offers nothing more from here on.
        stopped_ = true;
        halt_(unhandled_message(exception));
        return;
    }
    h();
}

// The context that returns may not be the one that entered (a task switch
// inside PendSV), but it always leaves the innermost exception.
void Cpu::leave() {
    if (depth_ == 0) return;
    const int top = active_[--depth_].exception;
    active_mask_ &= ~bit(top);
    // The line is level sensitive: a device whose request is still asserted when its handler
    // returns pends again.
    if (line_ & bit(top)) pending_ |= bit(top);
    update_execution_priority();
    hub_.emit<trace::ExceptionExit>(top);
}

void Cpu::return_from_exception() { leave(); }

int Cpu::exception_to_take() const {
    if (stopped_) return 0;
    std::uint64_t candidates = pending_ & enabled_;
    int best = 0;
    // Starting from the execution priority excludes exceptions that merely equal it.
    int best_priority = exec_priority_;
    while (candidates != 0) {
        // Scans from the lowest number up, and the strict comparison below keeps the first of
        // equals: with PendSV and SysTick both at 248, 14 wins over 15.
        const int e = __builtin_ctzll(candidates);
        candidates &= candidates - 1;
        const int p = priority_of(e);
        if (p < best_priority) {
            best = e;
            best_priority = p;
        }
    }
    return best;
}

void Cpu::activate(int exception) { push_active(exception); }

bool Cpu::deactivate(int exception) {
    // Leaves the state untouched on a mismatch, so the caller can detect a return that does not
    // fit the nesting.
    if (depth_ == 0 || active_[depth_ - 1].exception != exception) return false;
    leave();
    return true;
}

void Cpu::svc() {
    // SVC is synchronous and cannot stay pending, so an SVCall that may not preempt now stops the
    // core. With PRIMASK set and SVCall at priority 0, 0 >= 0 escalates.
    if (priority_of(kSvcall) >= exec_priority_) {
        stopped_ = true;
        halt_(svc_escalation_message(exec_priority_, priority_of(kSvcall)));
        return;
    }
    enter(kSvcall);
    leave();
    // Takes what the handler left pending, such as a PendSV, before the code after the SVC
    // continues.
    take_pending();
}

}  // namespace sim
