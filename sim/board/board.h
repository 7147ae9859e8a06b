// The virtual LPC1768 board: engine, CPU exception model, bus and device
// models, and the execution contexts the firmware runs in.
//
// All firmware code runs in board contexts, never directly on the caller's
// stack: boot() prepares the reset context that runs a main function, the
// kernel's host port creates one context per task, and run_*() lets the
// firmware run until a virtual time is reached, main returns, or the core
// halts. Exactly one context runs at a time; the caller's own context is
// resumed when the run ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/fiber.h"
#include "sim/bus/bus.h"
#include "sim/cpu/cpu.h"
#include "sim/devices/nvic.h"
#include "sim/devices/peripherals.h"
#include "sim/devices/systick.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

struct BoardConfig {
    // Core clock cycles each register access takes.
    std::uint32_t access_cycles = 4;
    // Host stack of each firmware context.
    std::size_t context_stack_bytes = 1u << 20;
};

enum class RunStatus { deadline, main_returned, halted };

class Board {
public:
    using Context = Fiber;

    explicit Board(BoardConfig config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    static Board& current() {
        if (current_ == nullptr) [[unlikely]]
            no_board();
        return *current_;
    }
    static bool exists() { return current_ != nullptr; }

    Engine& engine() { return engine_; }
    const Engine& engine() const { return engine_; }
    // The observation point every model of the board reports to.
    trace::Hub& hub() { return hub_; }
    Cpu& cpu() { return cpu_; }
    Bus& bus() { return bus_; }
    SysTick& systick() { return systick_; }
    Peripherals& peripherals() { return *peripherals_; }
    Scb& scb() { return scb_; }
    const BoardConfig& config() const { return config_; }

    // Host side: run the firmware.
    void boot(std::function<void()> main_function);
    RunStatus run_until(Cycles when);
    // Deadlines in nanoseconds hold across changes of the core clock.
    RunStatus run_until_ns(std::uint64_t t_ns);
    RunStatus run_for_ns(std::uint64_t ns);
    RunStatus run_for_ms(std::uint64_t ms) { return run_for_ns(ms * 1'000'000); }
    // Boots fn and runs it until it returns (or the limit passes).
    RunStatus exec(std::function<void()> fn, std::uint64_t limit_ns = 3'600'000'000'000ull);
    // Ends the current run at the next interrupt point.
    void request_stop() {
        set_stop_at(engine_.now());
        stop_in_ns_ = false;
    }
    // The same from a signal handler (async-signal-safe): the run ends at the
    // next interrupt point; a run started after it runs as asked.
    void stop_from_signal() noexcept { stop_at_.store(0, std::memory_order_relaxed); }
    bool halted() const { return halted_; }
    bool core_sleeping() const { return core_sleeping_; }
    // The core's sleep meter: ns spent asleep in the idle task since reset.
    std::uint64_t core_slept_ns() const {
        return slept_ns_ + (core_sleeping_ ? engine_.now_ns() - slept_since_ns_ : 0);
    }
    const std::string& halt_reason() const { return halt_reason_; }
    bool main_returned() const { return main_returned_; }

    // Firmware side (chip back end and kernel port).
    std::uint32_t cpu_read(std::uint32_t address, unsigned width) {
        std::uint32_t value = 0;
        const AccessStatus s = bus_.access_read(engine_.now(), address, width, value);
        if (s != AccessStatus::ok) [[unlikely]] {
            bus_error(false, address, width, 0, s);
            return 0;
        }
        engine_.advance(config_.access_cycles);
        interrupt_point();
        return value;
    }
    void cpu_write(std::uint32_t address, unsigned width, std::uint32_t value) {
        const AccessStatus s = bus_.access_write(engine_.now(), address, width, value);
        if (s != AccessStatus::ok) [[unlikely]] {
            bus_error(true, address, width, value, s);
            return;
        }
        engine_.advance(config_.access_cycles);
        interrupt_point();
    }
    // A software polling loop: time runs to the next event.
    void busy_wait();
    // Fires due events, takes pending exceptions, ends the run at its deadline.
    void interrupt_point() {
        if (engine_.has_due()) engine_.run_due();
        cpu_.take_pending();
        if (engine_.now() >= stop_at() && in_firmware_) [[unlikely]]
            yield_to_host();
    }
    // The idle task's sleep (WFI): the core sleeps until the next event,
    // letting at most max_silent_ticks SysTick periods pass without their
    // exception while nothing else happens, and returns how many passed. The
    // caller accounts for them, then calls interrupt_point(). The core's
    // power mode is reported to the hub.
    std::uint64_t idle_sleep(std::uint64_t max_silent_ticks);
    // The core sleeps (WFI) or wakes: the sleep meter and CorePower events,
    // from whichever core runs.
    void set_core_sleeping(bool sleeping) {
        if (sleeping == core_sleeping_) return;
        core_sleeping_ = sleeping;
        const std::uint64_t now = engine_.now_ns();
        if (sleeping)
            slept_since_ns_ = now;
        else
            slept_ns_ += now - slept_since_ns_;
        hub_.emit<trace::CorePower>(sleeping);
    }
    // Stops the simulated core for good, naming the reason.
    void halt(std::string reason);

    // What the kernel tells of itself, from whichever core runs it: the task
    // that runs from now on, and a change of a queue.
    void report_task_switch(std::string_view to);
    void report_queue(std::uintptr_t queue, trace::QueueOp op, unsigned waiting, unsigned length, unsigned item_size) {
        hub_.emit<trace::QueueChange>(queue, op, waiting, length, item_size);
    }

    // Contexts for the kernel's host port.
    Context* create_context(void (*entry)(void*), void* arg);
    Context* current_context() { return running_; }
    void switch_to(Context* to);

private:
    [[noreturn]] static void no_board();
    void bus_error(bool write, std::uint32_t address, unsigned width, std::uint32_t value, AccessStatus status);
    // Defined in board.cpp, not inline: a copy in a firmware object would be
    // firmware data, reset with it.
    static Board* current_;
    static void main_entry(void* self);
    RunStatus run(Cycles when);
    void yield_to_host();
    RunStatus status() const;

    BoardConfig config_;
    Engine engine_;
    trace::Hub hub_;
    Cpu cpu_;
    Bus bus_;
    Nvic nvic_;
    Scb scb_;
    SysTick systick_;
    std::unique_ptr<Peripherals> peripherals_;

    Fiber host_;
    std::vector<std::unique_ptr<Fiber>> contexts_;
    Fiber* running_ = nullptr;  // firmware context that runs or was interrupted by the end of a run
    bool in_firmware_ = false;
    std::function<void()> main_function_;
    Cycles stop_at() const { return stop_at_.load(std::memory_order_relaxed); }
    void set_stop_at(Cycles when) { stop_at_.store(when, std::memory_order_relaxed); }

    // Lock-free, so a signal handler may store to it.
    std::atomic<Cycles> stop_at_{kNever};
    static_assert(std::atomic<Cycles>::is_always_lock_free);
    std::uint64_t stop_ns_ = 0;  // the deadline in ns, when it was given so
    bool stop_in_ns_ = false;
    bool core_sleeping_ = false;
    std::uint64_t slept_ns_ = 0;
    std::uint64_t slept_since_ns_ = 0;
    bool halted_ = false;
    bool main_returned_ = false;
    std::string halt_reason_;
    std::string running_task_;
};

}  // namespace sim
