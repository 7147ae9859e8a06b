// The emulated image: the real LPC1768 ELF executed instruction by
// instruction on Unicorn's Cortex-M3, as a second core behind the board's
// bus, device models, engine and CPU exception model.
//
// Memory: flash (512 KiB at 0) and local SRAM (32 KiB at 0x10000000) are
// plain memory (the main stack's pages through callbacks on the same
// buffer, which Unicorn makes cheaper for stores); every other address that a device model claims goes to the
// board's bus with the access's width; anything else halts the core.
//
// Exceptions: the board's CPU model decides which exception is taken (its
// priorities, pending and active state, with BASEPRI and PRIMASK read from
// the core's registers); this core does the architecture's entry (8-word
// frame on the active stack, 8-byte aligned with xPSR bit 9, LR = EXC_RETURN,
// handler mode on the main stack), return and tail-chaining.
//
// Time (engine cycles at the core clock the SYSCON model gives, the 4 MHz
// internal oscillator from reset): one cycle per instruction, the board's
// access cycles per peripheral access, and the exception costs below. Events
// fire at block boundaries; WFI lets time jump to the next event, and so
// does a call of the firmware's busy-wait hint (a polling loop waits for an
// event, as on the virtual board).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/image/elf_image.h"
#include "sim/image/figures.h"
#include "sim/image/kernel_view.h"
#include "sim/image/thumb.h"
#include "sim/image/unicorn_core.h"

namespace sim::image {

// Cortex-M3 exception costs in core cycles.
inline constexpr Cycles kEntryCycles = 12;
inline constexpr Cycles kReturnCycles = 10;
inline constexpr Cycles kTailChainCycles = 6;

// What a debugger holding the core reads and writes (debug.cpp).
enum class DebugRegister {
    r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, sp, lr, pc, xpsr,
    msp, psp, primask, basepri, faultmask, control, count
};
enum class WatchKind { write, read, access };

// Why a run stopped for the debugger.
struct DebugStop {
    enum class Kind { breakpoint, step, watchpoint, bkpt_instruction };
    Kind kind = Kind::breakpoint;
    std::uint32_t data_address = 0;  // of a watchpoint's access
    WatchKind watch = WatchKind::write;
};

class ImageCore {
public:
    // The board's models stay as they are; the board's own firmware
    // contexts are not used.
    ImageCore(Board& board, ElfImage image);
    ~ImageCore();
    ImageCore(const ImageCore&) = delete;
    ImageCore& operator=(const ImageCore&) = delete;

    // Reset: memory from the image, the main stack pointer and the reset
    // handler from the vector table.
    void power_on();
    RunStatus run_until_ns(std::uint64_t t_ns);
    RunStatus run_for_ns(std::uint64_t ns) { return run_until_ns(board_.engine().now_ns() + ns); }
    // Ends the current run at the next block (async-signal-safe); a run
    // started after it runs as asked.
    void stop_from_signal() noexcept {
        signalled_.store(true, std::memory_order_relaxed);
        stop_at_.store(0, std::memory_order_relaxed);
    }

    const ElfImage& image() const { return image_; }
    ImageFigures figures() const;
    std::uint64_t instructions() const { return instructions_; }

    // The debugger (debug.cpp). Breakpoints and watchpoints act from the
    // next run on; a stop ends the run at once, before the instruction at the
    // breakpoint, or at the end of the block that made the watched access,
    // with virtual time where it was.
    void set_debugger_attached(bool attached) { debugger_attached_ = attached; }
    // False for an instruction inside an IT block, where the emulator runs
    // the block as one instruction and cannot stop.
    bool add_breakpoint(std::uint32_t address);
    bool remove_breakpoint(std::uint32_t address);
    void add_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind);
    bool remove_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind);
    // The next run executes one instruction (an IT instruction with its
    // block), or enters an exception, and stops.
    void request_step();
    void cancel_step();
    // The debugger left: its breakpoints, watchpoints and step go with it.
    void clear_debug();
    std::optional<DebugStop> take_debug_stop();
    std::uint32_t debug_register(DebugRegister r) const;
    void set_debug_register(DebugRegister r, std::uint32_t value);
    // Flash, SRAM and the board's devices, as a probe reaches them; a write
    // to flash programs it. False where nothing answers.
    bool debug_read(std::uint32_t address, std::uint8_t* out, std::size_t size);
    bool debug_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t size);
    // A reset of the core as a probe's reset does it: registers, exceptions,
    // the NVIC, SysTick, VTOR and the clocks (PLL0 off, the internal
    // oscillator); memory and the other peripherals keep their state, which
    // the start-up sets up again. The core then starts at the reset vector.
    void reset_core();

    // The core's view of flash and SRAM; empty elsewhere.
    std::optional<std::uint32_t> read_word(std::uint32_t address) const;
    std::optional<std::uint8_t> read_byte(std::uint32_t address) const;

private:
    struct IoSpan {
        ImageCore* core;
        std::uint32_t base;
    };
    struct CachedBlock {
        std::uint16_t size = 0;  // 0: not decoded
        thumb::Block block;
    };
    struct BadAccess {
        int type = 0;
        std::uint32_t address = 0;
        int size = 0;
        bool seen = false;
    };

    struct Watchpoint {
        std::uint32_t address;
        std::uint32_t length;
        WatchKind kind;
        uc_hook hook;
    };
    struct Breakpoint {
        uc_hook hook;
        int count;  // a software and a hardware one may share the address
    };

    static void on_block(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_breakpoint(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_step(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static bool on_watched(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                           void* self);
    void watch_access(bool write, std::uint32_t address, unsigned size);
    void debug_stop_at(std::uint32_t address, DebugStop stop);
    void forget_code(std::uint32_t begin, std::uint32_t end);
    void forget_all_code();
    static void on_interrupt(uc_engine* uc, std::uint32_t intno, void* self);
    static void on_wfi(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_busy_wait(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void on_queue_trace(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* self);
    static bool on_bad_access(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                              void* self);
    static std::uint64_t on_stack_read(uc_engine* uc, std::uint64_t offset, unsigned size, void* self);
    static void on_stack_write(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
    static std::uint64_t on_io_read(uc_engine* uc, std::uint64_t offset, unsigned size, void* span);
    static void on_io_write(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* span);

    void map_memory();
    std::vector<std::uint32_t> find_wfi() const;
    // Slow path of a block start: false when the block does not run now.
    bool block_due(std::uint32_t address);
    // The block's decoded facts, cached by its address and size.
    const thumb::Block& block_info(std::uint32_t address, std::uint32_t size) {
        if (address / 2 < blocks_.size() && blocks_[address / 2].size == size) return blocks_[address / 2].block;
        return decode_block(address, size);
    }
    [[gnu::noinline]] const thumb::Block& decode_block(std::uint32_t address, std::uint32_t size);
    const std::uint8_t* code_at(std::uint32_t address, std::uint32_t size) const;
    // A word of SRAM the caller knows to lie there.
    std::uint32_t sram_word(std::uint32_t address) const {
        const std::uint8_t* p = sram_.data() + (address - kSram.base);
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    void spin_to_next_event();
    void sleep();
    void busy_wait(std::uint32_t address);
    std::uint32_t io_read(std::uint32_t address, unsigned width);
    void io_write(std::uint32_t address, unsigned width, std::uint32_t value);
    void update_deadline();
    Cycles stop_at() const { return stop_at_.load(std::memory_order_relaxed); }
    void request_stop(std::uint32_t resume_at);

    // Exceptions (exceptions.cpp).
    int exception_due();
    std::optional<std::uint32_t> handler_of(int exception, std::uint32_t pc, std::uint32_t lr);
    bool enter_exception(int exception, std::uint32_t return_address);
    void exception_return(std::uint32_t exc_return);
    void take_svc(std::uint32_t return_address);

    // Halts (halts.cpp).
    std::string where(std::uint32_t address) const;
    std::string instruction_text(std::uint32_t pc) const;
    std::string location(std::uint32_t pc, std::uint32_t lr) const;
    std::string fault_name(const char* fault, int enable_bit) const;
    void halt(std::string reason);
    void halt_at(const std::string& cause, std::uint32_t pc, std::uint32_t lr);
    void halt_in_block(const std::string& cause);
    void halt_on_error(uc_err err);
    [[gnu::cold, gnu::noinline]] void halt_on_coprocessor(std::uint32_t block, std::uint32_t size);
    std::optional<std::uint32_t> locate_bad_access(std::uint32_t block);

    void write_word(std::uint32_t address, std::uint32_t value);
    std::uint16_t halfword(std::uint32_t address) const;

    Board& board_;
    ElfImage image_;
    UnicornCore uc_;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> sram_;
    std::vector<std::unique_ptr<IoSpan>> io_spans_;
    std::vector<CachedBlock> blocks_;  // by halfword of flash code
    CachedBlock scratch_block_;
    KernelView kernel_;
    std::optional<std::uint32_t> default_handler_;
    std::uint32_t stack_paint_begin_ = 0;
    std::uint32_t stack_paint_end_ = 0;
    std::uint32_t stack_base_ = 0;  // the SRAM from here up goes through callbacks
    Cycles access_cycles_;

    bool powered_ = false;
    bool sleeping_ = false;
    bool stop_requested_ = false;
    bool probing_ = false;
    bool masks_changed_ = false;  // the block running may change BASEPRI or PRIMASK
    std::uint32_t resume_pc_ = 0;
    std::uint32_t block_ = 0;  // the block running now
    std::uint32_t block_size_ = 0;
    // A run stopped inside a block it had charged resumes there: that
    // block is not charged again.
    static constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
    std::uint32_t charged_block_ = kNoBlock;
    // The run's end in cycles; lock-free, so a signal handler may pull it in.
    std::atomic<Cycles> stop_at_{0};
    std::atomic<bool> signalled_{false};
    static_assert(std::atomic<Cycles>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    std::uint64_t stop_ns_ = 0;
    std::uint32_t stop_hz_ = 0;
    BadAccess bad_;

    std::uint64_t instructions_ = 0;
    std::uint64_t sleep_cycles_ = 0;
    std::uint64_t polling_cycles_ = 0;

    // The debugger's state.
    bool debugger_attached_ = false;
    std::map<std::uint32_t, Breakpoint> breakpoints_;
    std::vector<Watchpoint> watchpoints_;
    std::optional<DebugStop> debug_stop_;
    std::optional<DebugStop> watch_hit_;  // stops the run at the next block
    uc_hook step_hook_ = 0;
    std::uint32_t step_from_ = 0;
    unsigned step_left_ = 0;  // instructions the step executes before it stops
    bool step_started_ = false;
    // An exception was entered since the block began: the hooks of its
    // first instruction are not the code that runs.
    bool diverted_ = false;
    // A debugger stop at a code hook resumes inside a block already charged
    // and checked for events: that block start is passed over.
    std::uint32_t resume_inside_ = kNoBlock;
    // The core's own code hooks ran there before the debugger's stopped it:
    // they are not run again when the instruction runs.
    std::uint32_t hooks_ran_at_ = kNoBlock;
    bool hooks_ran(std::uint32_t address) {
        if (address != hooks_ran_at_) return false;
        hooks_ran_at_ = kNoBlock;
        return true;
    }
    std::uint32_t halt_pc_ = 0;
};

}  // namespace sim::image
