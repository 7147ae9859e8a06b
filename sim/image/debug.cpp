// The debugger's hold on the image core: breakpoints and single steps as
// code hooks, watchpoints as memory hooks, registers and memory as a probe
// reaches them, and the core's reset.
#include <algorithm>
#include <cstring>

#include "chip/core_cm3.h"
#include "chip/lpc17xx_syscon.h"
#include "sim/image/image_core.h"

namespace sim::image {

namespace {
constexpr std::uint32_t kResetXpsr = 1u << 24;  // Thumb state
constexpr std::uint32_t kResetLr = 0xFFFFFFFF;
constexpr std::uint32_t kWordBytes = 4;

constexpr int kUnicornRegister[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,      UC_ARM_REG_R2,      UC_ARM_REG_R3,      UC_ARM_REG_R4,     UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7,      UC_ARM_REG_R8,      UC_ARM_REG_R9,      UC_ARM_REG_R10,    UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP,      UC_ARM_REG_LR,      UC_ARM_REG_PC,      UC_ARM_REG_XPSR,   UC_ARM_REG_MSP,
    UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL,
};
static_assert(std::size(kUnicornRegister) == static_cast<std::size_t>(DebugRegister::count));

bool kind_sees(WatchKind kind, bool write) {
    return kind == WatchKind::access || (kind == WatchKind::write) == write;
}
}  // namespace

// Translated code carries the hooks it was translated with, and the bytes.
void ImageCore::forget_code(std::uint32_t begin, std::uint32_t end) { uc_ctl_remove_cache(uc_.get(), begin, end); }

// Flash and SRAM apart: the emulator walks the range page by page.
void ImageCore::forget_all_code() {
    forget_code(kFlash.base, kFlash.base + kFlash.size);
    forget_code(kSram.base, kSram.base + kSram.size);
}

bool ImageCore::add_breakpoint(std::uint32_t address) {
    address &= ~1u;
    auto it = breakpoints_.find(address);
    if (it != breakpoints_.end()) {
        ++it->second.count;
        return true;
    }
    if (const Symbol* f = image_.symbols().function_at(address)) {
        const std::uint8_t* code = code_at(f->address, address - f->address + 2);
        if (code != nullptr && thumb::inside_it_block(code, address - f->address)) return false;
    }
    const uc_hook hook = uc_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&ImageCore::on_breakpoint), this, address, address);
    breakpoints_.emplace(address, Breakpoint{hook, 1});
    forget_code(address, address + 2);
    return true;
}

bool ImageCore::remove_breakpoint(std::uint32_t address) {
    address &= ~1u;
    auto it = breakpoints_.find(address);
    if (it == breakpoints_.end()) return false;
    if (--it->second.count == 0) {
        uc_hook_del(uc_.get(), it->second.hook);
        breakpoints_.erase(it);
        forget_code(address, address + 2);
    }
    return true;
}

void ImageCore::add_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind) {
    const int type = kind == WatchKind::write  ? UC_HOOK_MEM_WRITE
                     : kind == WatchKind::read ? UC_HOOK_MEM_READ
                                               : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
    // A hook sees accesses by their first byte: a word may start 3 bytes below.
    const std::uint32_t begin = address >= kWordBytes - 1 ? address - (kWordBytes - 1) : 0;
    const uc_hook hook =
        uc_.add_hook(type, reinterpret_cast<void*>(&ImageCore::on_watched), this, begin, address + std::max(length, 1u) - 1);
    watchpoints_.push_back({address, std::max(length, 1u), kind, hook});
    forget_all_code();
}

bool ImageCore::remove_watchpoint(std::uint32_t address, std::uint32_t length, WatchKind kind) {
    const auto it = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watchpoint& w) {
        return w.address == address && w.length == std::max(length, 1u) && w.kind == kind;
    });
    if (it == watchpoints_.end()) return false;
    uc_hook_del(uc_.get(), it->hook);
    watchpoints_.erase(it);
    forget_all_code();
    return true;
}

void ImageCore::request_step() {
    step_from_ = resume_pc_;
    step_left_ = 1 + thumb::it_block_length(halfword(resume_pc_));
    if (step_hook_ == 0) {
        step_hook_ = uc_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&ImageCore::on_step), this);
        forget_all_code();
    }
    step_started_ = false;
}

void ImageCore::clear_debug() {
    for (const auto& [address, b] : breakpoints_) uc_hook_del(uc_.get(), b.hook);
    for (const Watchpoint& w : watchpoints_) uc_hook_del(uc_.get(), w.hook);
    if (step_hook_ != 0) uc_hook_del(uc_.get(), step_hook_);
    const bool hooked = !breakpoints_.empty() || !watchpoints_.empty() || step_hook_ != 0;
    breakpoints_.clear();
    watchpoints_.clear();
    step_hook_ = 0;
    watch_hit_.reset();
    debug_stop_.reset();
    debugger_attached_ = false;
    if (hooked) forget_all_code();
    update_deadline();
}

void ImageCore::cancel_step() {
    if (step_hook_ == 0) return;
    uc_hook_del(uc_.get(), step_hook_);
    step_hook_ = 0;
    forget_all_code();
}

std::optional<DebugStop> ImageCore::take_debug_stop() {
    std::optional<DebugStop> stop;
    stop.swap(debug_stop_);
    return stop;
}

void ImageCore::debug_stop_at(std::uint32_t address, DebugStop stop) {
    debug_stop_ = stop;
    resume_inside_ = address;
    hooks_ran_at_ = address;
    request_stop(address);
}

void ImageCore::on_breakpoint(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (core.probing_ || core.diverted_ || core.board_.halted() || core.debug_stop_) return;
    core.debug_stop_at(static_cast<std::uint32_t>(address), {DebugStop::Kind::breakpoint});
}

// The instruction the step starts at runs (an exception entered first stops
// it at the handler); the one after is where it stops.
void ImageCore::on_step(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (core.probing_ || core.diverted_ || core.board_.halted() || core.debug_stop_) return;
    const auto a = static_cast<std::uint32_t>(address);
    if (core.step_left_ > 0 && (core.step_started_ || a == core.step_from_)) {
        core.step_started_ = true;
        --core.step_left_;
        return;
    }
    core.debug_stop_at(a, {DebugStop::Kind::step});
}

bool ImageCore::on_watched(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    core.watch_access(type == UC_MEM_WRITE, static_cast<std::uint32_t>(address), static_cast<unsigned>(size));
    return true;
}

// A watched access ends the run at the next block start, the access and
// the rest of its block done.
void ImageCore::watch_access(bool write, std::uint32_t address, unsigned size) {
    if (probing_ || watch_hit_ || board_.halted()) return;
    for (const Watchpoint& w : watchpoints_) {
        if (!kind_sees(w.kind, write) || address >= w.address + w.length || address + size <= w.address) continue;
        const WatchKind seen = w.kind == WatchKind::access ? WatchKind::access : write ? WatchKind::write : WatchKind::read;
        watch_hit_ = DebugStop{DebugStop::Kind::watchpoint, std::max(address, w.address), seen};
        stop_at_.store(0, std::memory_order_relaxed);
        return;
    }
}

std::uint32_t ImageCore::debug_register(DebugRegister r) const {
    if (r == DebugRegister::pc) return board_.halted() ? halt_pc_ : resume_pc_;
    return uc_.reg(kUnicornRegister[static_cast<int>(r)]);
}

void ImageCore::set_debug_register(DebugRegister r, std::uint32_t value) {
    if (r == DebugRegister::pc) {
        // The core goes on from there, awake, at a fresh block.
        resume_pc_ = value & ~1u;
        resume_inside_ = kNoBlock;
        hooks_ran_at_ = kNoBlock;
        charged_block_ = kNoBlock;
        sleeping_ = false;
        board_.set_core_sleeping(false);
        return;
    }
    uc_.set_reg(kUnicornRegister[static_cast<int>(r)], value);
    // The CPU model hears of new masks at once.
    if (r == DebugRegister::basepri || r == DebugRegister::primask) exception_due();
}

bool ImageCore::debug_read(std::uint32_t address, std::uint8_t* out, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        if (const auto b = read_byte(a)) {
            out[i++] = *b;
            continue;
        }
        // Device registers are read whole words, as a probe's bus access does.
        const std::uint32_t word = a & ~(kWordBytes - 1);
        std::uint32_t value = 0;
        if (board_.bus().read(board_.engine().now(), word, kWordBytes, value)) return false;
        for (std::uint32_t k = a - word; k < kWordBytes && i < size; ++k) out[i++] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    return true;
}

bool ImageCore::debug_write(std::uint32_t address, const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return true;
    const auto end = static_cast<std::uint32_t>(address + size);
    const bool flash = kFlash.contains(address, static_cast<std::uint32_t>(size));
    if (flash || kSram.contains(address, static_cast<std::uint32_t>(size))) {
        std::uint8_t* memory = flash ? flash_.data() + (address - kFlash.base) : sram_.data() + (address - kSram.base);
        std::memcpy(memory, bytes, size);
        forget_code(address, end);
        if (flash) std::fill(blocks_.begin(), blocks_.end(), CachedBlock{});
        return true;
    }
    // A device register takes the access at its own width.
    const unsigned width = (size == 4 || size == 2 || size == 1) && address % size == 0 ? static_cast<unsigned>(size) : 0;
    if (width == 0) return false;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return !board_.bus().write(board_.engine().now(), address, width, value);
}

void ImageCore::reset_core() {
    Cpu& cpu = board_.cpu();
    while (const int active = cpu.current_exception()) cpu.deactivate(active);
    for (int e = 1; e < Cpu::kIrqBase + cpu.irq_count(); ++e) {
        cpu.clear_pending(e);
        cpu.set_priority(e, 0);
    }
    for (int irq = 0; irq < cpu.irq_count(); ++irq) cpu.set_irq_enabled(irq, false);
    Bus& bus = board_.bus();
    const Cycles now = board_.engine().now();
    bus.write(now, cm3::SYST_CSR.address, kWordBytes, 0);
    bus.write(now, cm3::SCB_VTOR.address, kWordBytes, 0);
    // The clocks as at reset, as a probe's reset script leaves them: PLL0
    // disconnected and off, the core on the internal oscillator undivided.
    const auto pll0 = [&](std::uint32_t control) {
        bus.write(now, lpc17xx::PLL0CON.address, kWordBytes, control);
        bus.write(now, lpc17xx::PLL0FEED.address, kWordBytes, lpc17xx::PLL0FEED_FIRST);
        bus.write(now, lpc17xx::PLL0FEED.address, kWordBytes, lpc17xx::PLL0FEED_SECOND);
    };
    pll0(lpc17xx::PLL0CON_PLLE0);
    pll0(0);
    bus.write(now, lpc17xx::CCLKCFG.address, kWordBytes, 0);
    bus.write(now, lpc17xx::CLKSRCSEL.address, kWordBytes, 0);

    const std::uint32_t zeros[13] = {};
    uc_.write({UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5,
               UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
               UC_ARM_REG_R12},
              zeros);
    const std::uint32_t special[] = {0, 0, 0, 0, kResetXpsr, read_word(kFlash.base).value_or(0), 0, kResetLr};
    uc_.write({UC_ARM_REG_CONTROL, UC_ARM_REG_BASEPRI, UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK, UC_ARM_REG_XPSR,
               UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_LR},
              special);
    cpu.set_basepri(0);
    cpu.set_primask(false);
    sleeping_ = false;
    board_.set_core_sleeping(false);
    masks_changed_ = false;
    resume_inside_ = kNoBlock;
    hooks_ran_at_ = kNoBlock;
    charged_block_ = kNoBlock;
    resume_pc_ = read_word(kFlash.base + 4).value_or(0) & ~1u;
}

}  // namespace sim::image
