#include "sim/board/board.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "sim/board/firmware_ram.h"
#include "sim/board/vector_table.h"
#include "chip/lpc17xx_syscon.h"

namespace sim {

Board* Board::current_ = nullptr;

namespace {
constexpr std::uint32_t kResetCoreClockHz = lpc17xx::IRC_HZ;
}  // namespace

Board::Board(BoardConfig config)
    : config_(config),
      engine_(kResetCoreClockHz),
      hub_(engine_),
      cpu_(lpc17xx::LPC_IRQ_COUNT, [this](std::string reason) { halt(std::move(reason)); }, hub_),
      bus_(hub_),
      nvic_(cpu_),
      scb_(cpu_),
      systick_(engine_, cpu_) {
    if (current_ != nullptr) throw std::logic_error("only one virtual board at a time");
    current_ = this;
    reset_firmware_ram();
    install_vector_table(cpu_);
    bus_.map(lpc17xx::SysTick_BASE, lpc17xx::SysTick_SIZE, systick_);
    bus_.map(lpc17xx::NVIC_BASE, lpc17xx::NVIC_SIZE, nvic_);
    bus_.map(lpc17xx::SCB_BASE, lpc17xx::SCB_SIZE, scb_);
    peripherals_ = std::make_unique<Peripherals>(engine_, cpu_, bus_, hub_,
                                                 [this](std::string reason) { halt(std::move(reason)); });
    engine_.on_clock_change([this] {
        if (stop_in_ns_) set_stop_at(engine_.at_ns(stop_ns_));
    });
}

Board::~Board() {
    peripherals_.reset();
    contexts_.clear();
    current_ = nullptr;
}

void Board::no_board() {
    std::fputs("nerifon: firmware code ran without a virtual board\n", stderr);
    std::abort();
}

void Board::bus_error(bool write, std::uint32_t address, unsigned width, std::uint32_t value, AccessStatus status) {
    // A halted context never returns: nothing of the message may stay on its stack.
    std::string message = std::move(bus_.error(write, address, width, value, status).message);
    halt(std::move(message));
}

void Board::busy_wait() {
    const Cycles next = engine_.next_event();
    if (next == kNever) {
        halt("the core spins in a polling loop with no event scheduled: it would wait forever");
        return;
    }
    engine_.advance_to(std::min(next, stop_at()));
    interrupt_point();
}

// The core sleeps (WFI) from here until an interrupt is pending; the
// exception is taken awake.
std::uint64_t Board::idle_sleep(std::uint64_t max_silent_ticks) {
    if (engine_.next_event() == kNever) {
        busy_wait();  // halts: nothing could ever wake the core
        return 0;
    }
    set_core_sleeping(true);
    std::uint64_t k = 0;
    if (max_silent_ticks > 0 && systick_.interrupting()) {
        const Cycles first_zero = systick_.next_zero();
        const Cycles period = systick_.period();
        const Cycles other = std::min(stop_at(), engine_.next_event_excluding(systick_.timer()));
        // Zeros of the counter strictly before the next other event.
        k = max_silent_ticks;
        if (other != kNever) k = other <= first_zero ? 0 : std::min<std::uint64_t>(k, (other - first_zero - 1) / period + 1);
        if (k > 0) {
            systick_.absorb(k);
            engine_.advance_to(k == max_silent_ticks ? first_zero + (k - 1) * period : other);
        }
    }
    if (k == 0) engine_.advance_to(std::min(engine_.next_event(), stop_at()));
    // Only an interrupt wakes the core; an event of the world that raises
    // none leaves it asleep, and the idle loop sleeps on.
    if (engine_.has_due()) engine_.run_due();
    if (cpu_.wake_pending()) set_core_sleeping(false);
    if (k == 0) interrupt_point();
    return k;
}

void Board::halt(std::string reason) {
    if (!halted_) {
        halted_ = true;
        halt_reason_ = std::move(reason);
        hub_.emit<trace::CoreHalted>(std::string_view(halt_reason_));
    }
    reason.clear();
    reason.shrink_to_fit();
    if (in_firmware_) yield_to_host();
}

void Board::report_task_switch(std::string_view to) {
    if (to == running_task_) return;
    if (hub_.wants<trace::TaskSwitch>()) hub_.emit<trace::TaskSwitch>(std::string_view(running_task_), to);
    running_task_.assign(to);
}

Board::Context* Board::create_context(void (*entry)(void*), void* arg) {
    contexts_.push_back(std::make_unique<Fiber>(entry, arg, config_.context_stack_bytes));
    return contexts_.back().get();
}

void Board::switch_to(Context* to) {
    Fiber* from = running_;
    if (from == to) return;
    running_ = to;
    Fiber::switch_to(*from, *to);
}

void Board::yield_to_host() {
    in_firmware_ = false;
    Fiber::switch_to(*running_, host_);
    // Resumed by the next run.
}

void Board::main_entry(void* self) {
    Board& board = *static_cast<Board*>(self);
    board.main_function_();
    board.main_returned_ = true;
    board.in_firmware_ = false;
    Fiber* dead = board.running_;
    board.running_ = nullptr;
    Fiber::switch_to(*dead, board.host_);
    std::abort();
}

void Board::boot(std::function<void()> main_function) {
    if (running_ != nullptr || main_returned_) throw std::logic_error("board already booted");
    main_function_ = std::move(main_function);
    running_ = create_context(&Board::main_entry, this);
}

RunStatus Board::status() const {
    if (halted_) return RunStatus::halted;
    if (main_returned_ && running_ == nullptr) return RunStatus::main_returned;
    return RunStatus::deadline;
}

RunStatus Board::run_until(Cycles when) {
    stop_in_ns_ = false;
    return run(when);
}

RunStatus Board::run_until_ns(std::uint64_t t_ns) {
    stop_ns_ = t_ns;
    stop_in_ns_ = true;
    return run(engine_.at_ns(t_ns));
}

RunStatus Board::run(Cycles when) {
    if (in_firmware_) throw std::logic_error("run called from firmware");
    if (halted_) return RunStatus::halted;
    set_stop_at(when);
    if (running_ != nullptr) {
        if (engine_.now() < stop_at()) {
            in_firmware_ = true;
            Fiber::switch_to(host_, *running_);
        }
        if (halted_ || running_ != nullptr) return status();
    }
    // After main has returned the core loops with interrupts enabled, as
    // the reset handler's endless loop does.
    while (!halted_ && engine_.now() < stop_at()) {
        engine_.advance_to(std::min(engine_.next_event(), stop_at()));
        engine_.run_due();
        cpu_.take_pending();
    }
    return halted_ ? RunStatus::halted : RunStatus::deadline;
}

RunStatus Board::run_for_ns(std::uint64_t ns) { return run_until_ns(engine_.now_ns() + ns); }

RunStatus Board::exec(std::function<void()> fn, std::uint64_t limit_ns) {
    boot(std::move(fn));
    stop_ns_ = engine_.now_ns() + limit_ns;
    stop_in_ns_ = true;
    set_stop_at(engine_.at_ns(stop_ns_));
    in_firmware_ = true;
    Fiber::switch_to(host_, *running_);
    return status();
}

}  // namespace sim
