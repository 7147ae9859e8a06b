#include "sim/image/image_core.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim::image {

namespace {
constexpr std::uint8_t kErasedFlash = 0xFF;
constexpr std::uint32_t kResetXpsr = 1u << 24;  // Thumb state
constexpr std::uint32_t kResetLr = 0xFFFFFFFF;

// Interrupt numbers Unicorn raises for the core's own exceptions.
constexpr std::uint32_t kIntSvc = 2;
constexpr std::uint32_t kIntBreakpoint = 7;
constexpr std::uint32_t kIntExceptionExit = 8;
constexpr int kUsageFaultEnable = 18;  // SHCSR
// The operations the kernel port's queue trace point is given.
constexpr std::uint32_t kTraceQueueSend = 0;
constexpr std::uint32_t kTraceQueueSendFailed = 1;
}  // namespace

ImageCore::ImageCore(Board& board, ElfImage image)
    : board_(board),
      image_(std::move(image)),
      flash_(kFlash.size, kErasedFlash),
      sram_(kSram.size, 0),
      kernel_(image_.symbols(), sram_, kSram.base),
      stack_paint_end_(image_.initial_sp()),
      access_cycles_(board.config().access_cycles) {
    for (const LoadSegment& s : image_.segments()) {
        if (kFlash.contains(s.address)) std::memcpy(flash_.data() + (s.address - kFlash.base), s.bytes.data(), s.bytes.size());
    }
    // The main stack's room: from the end of the static data to the top.
    const auto heap_start = image_.symbols().address_of("_pvHeapStart");
    const auto bss_end = image_.symbols().address_of("_ebss");
    stack_paint_begin_ = heap_start ? *heap_start : bss_end ? *bss_end : stack_paint_end_;
    if (stack_paint_begin_ > stack_paint_end_ || !kSram.contains(stack_paint_begin_)) stack_paint_begin_ = stack_paint_end_;
    map_memory();
    uc_.add_hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&ImageCore::on_block), this);
    uc_.add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&ImageCore::on_interrupt), this);
    uc_.add_hook(UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(&ImageCore::on_bad_access), this);
    if (const auto hint = image_.symbols().address_of("chip::busy_wait_hint"))
        uc_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&ImageCore::on_busy_wait), this, *hint, *hint);
    // The kernel port's queue trace point: the record and the operation.
    if (const auto trace = image_.symbols().address_of("vPortTraceQueue"))
        uc_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&ImageCore::on_queue_trace), this, *trace, *trace);
    default_handler_ = image_.symbols().address_of("IntDefaultHandler");
    // WFI sleeps in a hook, without leaving the emulator; one that is not
    // found ends the run and sleeps outside it.
    for (const std::uint32_t wfi : find_wfi()) uc_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&ImageCore::on_wfi), this, wfi, wfi);

    std::uint32_t code_end = 0;
    for (const LoadSegment& s : image_.segments()) {
        if (kFlash.contains(s.address)) code_end = std::max<std::uint32_t>(code_end, s.address + static_cast<std::uint32_t>(s.bytes.size()));
    }
    blocks_.resize(code_end / 2);
}

ImageCore::~ImageCore() = default;

void ImageCore::map_memory() {
    uc_.map_memory(kFlash.base, kFlash.size, UC_PROT_READ | UC_PROT_EXEC, flash_.data());
    // Unicorn 2.0.1 takes a slow path with allocations for every store to
    // plain memory (about 120 ns; a load takes 2), where a callback costs
    // about 40 ns for either. The main stack, stored to as often as loaded,
    // goes through callbacks on the same buffer; the static data and the
    // kernel heap, mostly loaded, stay plain memory.
    const std::uint32_t page = uc_.page_size();
    const std::uint32_t stack_pages = (stack_paint_begin_ + page - 1) & ~(page - 1);
    stack_base_ = stack_paint_begin_ < stack_paint_end_ && kSram.contains(stack_pages) ? stack_pages : kSram.base + kSram.size;
    uc_.map_memory(kSram.base, stack_base_ - kSram.base, UC_PROT_ALL, sram_.data());
    if (stack_base_ < kSram.base + kSram.size)
        uc_.map_io(stack_base_, kSram.base + kSram.size - stack_base_, &ImageCore::on_stack_read, &ImageCore::on_stack_write,
                   this);
    // Each device's registers, on whole pages of the emulator.
    struct Span {
        std::uint32_t begin, end;
    };
    std::vector<Span> spans;
    for (const Bus::Range& r : board_.bus().mapped_ranges()) {
        const std::uint32_t begin = r.base & ~(page - 1);
        const std::uint32_t end = (r.base + r.size + page - 1) & ~(page - 1);
        if (!spans.empty() && begin <= spans.back().end)
            spans.back().end = std::max(spans.back().end, end);
        else
            spans.push_back({begin, end});
    }
    for (const Span& s : spans) {
        io_spans_.push_back(std::make_unique<IoSpan>(IoSpan{this, s.begin}));
        uc_.map_io(s.begin, s.end - s.begin, &ImageCore::on_io_read, &ImageCore::on_io_write, io_spans_.back().get());
    }
}

void ImageCore::power_on() {
    if (powered_) throw std::logic_error("image core already powered on");
    powered_ = true;
    for (const LoadSegment& s : image_.segments()) {
        if (kSram.contains(s.address)) std::memcpy(sram_.data() + (s.address - kSram.base), s.bytes.data(), s.bytes.size());
    }
    // The main stack's room is painted, so its deepest use can be read back.
    std::fill(sram_.begin() + (stack_paint_begin_ - kSram.base), sram_.begin() + (stack_paint_end_ - kSram.base),
              KernelView::kStackPaint);

    const std::uint32_t msp = image_.initial_sp();
    const std::uint32_t zeros[13] = {};
    uc_.write({UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5,
               UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
               UC_ARM_REG_R12},
              zeros);
    const std::uint32_t special[] = {0, 0, 0, kResetXpsr, msp, 0, kResetLr};
    uc_.write({UC_ARM_REG_CONTROL, UC_ARM_REG_BASEPRI, UC_ARM_REG_PRIMASK, UC_ARM_REG_XPSR, UC_ARM_REG_MSP,
               UC_ARM_REG_PSP, UC_ARM_REG_LR},
              special);
    resume_pc_ = image_.reset_vector() & ~1u;
}

void ImageCore::update_deadline() {
    const Engine& e = board_.engine();
    stop_at_.store(signalled_.load(std::memory_order_relaxed) || watch_hit_ ? 0 : e.at_ns(stop_ns_),
                   std::memory_order_relaxed);
    stop_hz_ = e.core_clock_hz();
}

RunStatus ImageCore::run_until_ns(std::uint64_t t_ns) {
    if (!powered_) throw std::logic_error("image core run before power_on");
    Engine& e = board_.engine();
    stop_ns_ = t_ns;
    signalled_.store(false, std::memory_order_relaxed);
    update_deadline();
    debug_stop_.reset();
    while (!board_.halted() && e.now() < stop_at() && !debug_stop_) {
        if (sleeping_) {
            sleep();
            continue;
        }
        stop_requested_ = false;
        if (resume_inside_ != resume_pc_) resume_inside_ = kNoBlock;
        if (hooks_ran_at_ != resume_pc_) hooks_ran_at_ = kNoBlock;
        const uc_err err = uc_.start(resume_pc_);
        if (board_.halted()) break;
        if (err != UC_ERR_OK) {
            halt_on_error(err);
            break;
        }
        if (stop_requested_) continue;
        // Unicorn ends a run by itself only at WFI, with the PC past it.
        const std::uint32_t pc = uc_.reg(UC_ARM_REG_PC);
        if (halfword(pc - 2) != thumb::kWfi) {
            halt_at("the emulator stopped for no reason the core knows", pc, uc_.reg(UC_ARM_REG_LR));
            break;
        }
        resume_pc_ = pc;
        sleeping_ = true;
    }
    if (watch_hit_ && !board_.halted()) {
        debug_stop_ = watch_hit_;
        watch_hit_.reset();
        update_deadline();
    }
    if (debug_stop_ && step_hook_ != 0) {
        uc_hook_del(uc_.get(), step_hook_);
        step_hook_ = 0;
        forget_all_code();
    }
    return board_.halted() ? RunStatus::halted : RunStatus::deadline;
}

void ImageCore::request_stop(std::uint32_t resume_at) {
    resume_pc_ = resume_at;
    stop_requested_ = true;
    uc_.stop();
}

// WFI: the core sleeps until an exception it would take, time jumping from
// event to event.
void ImageCore::sleep() {
    Engine& e = board_.engine();
    board_.set_core_sleeping(true);
    for (;;) {
        if (e.has_due()) e.run_due();
        if (board_.halted()) return;
        if (const int exception = exception_due()) {
            sleeping_ = false;
            board_.set_core_sleeping(false);
            enter_exception(exception, resume_pc_);
            return;
        }
        const Cycles stop = stop_at();
        if (e.now() >= stop) return;
        const Cycles next = std::min(e.next_event(), stop);
        sleep_cycles_ += next - e.now();
        e.advance_to(next);
    }
}

// WFI instructions of the image's functions, decoded from their starts.
std::vector<std::uint32_t> ImageCore::find_wfi() const {
    std::vector<std::uint32_t> found;
    for (const Symbol& f : image_.symbols().functions()) {
        for (std::uint32_t at = f.address; at + 2 <= f.address + f.size && kFlash.contains(at, 2);
             at += thumb::length(halfword(at))) {
            if (halfword(at) == thumb::kWfi) found.push_back(at);
        }
    }
    return found;
}

void ImageCore::on_wfi(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (core.probing_ || core.board_.halted() || core.hooks_ran(static_cast<std::uint32_t>(address))) return;
    core.resume_pc_ = static_cast<std::uint32_t>(address) + 2;
    core.sleeping_ = true;
    core.sleep();
    // Still asleep at the deadline: the run ends, the WFI not executed.
    if (core.sleeping_ && !core.board_.halted()) core.request_stop(core.resume_pc_);
}

void ImageCore::on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (core.probing_) return;
    const auto a = static_cast<std::uint32_t>(address);
    core.diverted_ = false;
    if (a == core.resume_inside_) {
        core.resume_inside_ = kNoBlock;
        core.block_ = a;
        core.block_size_ = size;
        return;
    }
    Engine& e = core.board_.engine();
    const Cycles now = e.now();
    if (now >= e.next_event() || now >= core.stop_at() || core.board_.cpu().has_pending_enabled() ||
        core.board_.halted()) {
        if (!core.block_due(a)) return;
    }
    // The block before changed the masks: the CPU model hears of it now.
    if (core.masks_changed_) {
        core.masks_changed_ = false;
        core.exception_due();
    }
    core.block_ = a;
    core.block_size_ = size;
    const thumb::Block& b = core.block_info(a, size);
    if (b.writes_mask && core.board_.hub().wants<trace::BasepriChange>()) core.masks_changed_ = true;
    if (b.coprocessor) {
        core.halt_on_coprocessor(a, size);
        return;
    }
    if (a == core.charged_block_) {
        core.charged_block_ = kNoBlock;
        return;
    }
    core.instructions_ += b.instructions;
    e.advance(b.instructions);
    if (b.branch_to_self) core.spin_to_next_event();
}

bool ImageCore::block_due(std::uint32_t address) {
    Engine& e = board_.engine();
    if (!board_.halted()) {
        if (e.core_clock_hz() != stop_hz_) update_deadline();
        if (e.has_due()) e.run_due();
    }
    if (board_.halted() || e.now() >= stop_at()) {
        request_stop(address);
        return false;
    }
    if (board_.cpu().has_pending_enabled()) {
        if (const int exception = exception_due()) {
            enter_exception(exception, address);
            return false;
        }
    }
    return true;
}

const std::uint8_t* ImageCore::code_at(std::uint32_t address, std::uint32_t size) const {
    if (kFlash.contains(address, size)) return flash_.data() + (address - kFlash.base);
    if (kSram.contains(address, size)) return sram_.data() + (address - kSram.base);
    return nullptr;
}

const thumb::Block& ImageCore::decode_block(std::uint32_t address, std::uint32_t size) {
    CachedBlock* slot = address / 2 < blocks_.size() ? &blocks_[address / 2] : &scratch_block_;
    const std::uint8_t* code = code_at(address, size);
    slot->size = static_cast<std::uint16_t>(size);
    slot->block = code != nullptr ? thumb::decode_block(code, size) : thumb::Block{};
    return slot->block;
}

void ImageCore::halt_on_coprocessor(std::uint32_t block, std::uint32_t size) {
    const std::uint32_t at = thumb::first_coprocessor(code_at(block, size), block, size);
    halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (NOCP): coprocessor instruction " + instruction_text(at) +
                ", and the Cortex-M3 has no coprocessor",
            at, uc_.reg(UC_ARM_REG_LR));
}

// A branch to itself: nothing changes until an exception, so the loop runs
// on, one instruction a cycle, to the next event.
void ImageCore::spin_to_next_event() {
    Engine& e = board_.engine();
    const Cycles next = std::min(e.next_event(), stop_at());
    if (next == kNever || next <= e.now()) return;
    instructions_ += next - e.now();
    e.advance_to(next);
}

void ImageCore::on_busy_wait(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (!core.probing_ && !core.hooks_ran(static_cast<std::uint32_t>(address))) core.busy_wait(static_cast<std::uint32_t>(address));
}

// The firmware's busy-wait hint: its polling loop waits for the next event,
// as on the virtual board.
void ImageCore::busy_wait(std::uint32_t address) {
    if (board_.halted()) return;
    Engine& e = board_.engine();
    if (board_.cpu().has_pending_enabled() && exception_due() != 0) return;  // taken at the next block
    if (e.next_event() == kNever) {
        halt_at("the core spins in a polling loop with no event scheduled: it would wait forever",
                uc_.reg(UC_ARM_REG_PC), uc_.reg(UC_ARM_REG_LR));
        return;
    }
    const Cycles next = std::min(e.next_event(), stop_at());
    if (next > e.now()) {
        polling_cycles_ += next - e.now();
        e.advance_to(next);
    }
    // Cut short by the deadline: the run ends here and the wait goes on from
    // the hint when it resumes, so a run in slices executes what a whole one does.
    if (next < e.next_event()) {
        charged_block_ = address;
        request_stop(address);
    }
}

void ImageCore::on_queue_trace(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (core.probing_ || core.board_.halted() || core.hooks_ran(static_cast<std::uint32_t>(address))) return;
    std::uint32_t args[2];
    core.uc_.read({UC_ARM_REG_R0, UC_ARM_REG_R1}, args);
    const auto state = core.kernel_.queue(args[0]);
    if (!state) return;
    const trace::QueueOp op = args[1] == kTraceQueueSend         ? trace::QueueOp::send
                              : args[1] == kTraceQueueSendFailed ? trace::QueueOp::send_failed
                                                                 : trace::QueueOp::receive;
    core.board_.report_queue(args[0], op, state->waiting, state->length, state->item_size);
}

std::uint64_t ImageCore::on_stack_read(uc_engine*, std::uint64_t offset, unsigned size, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (!core.watchpoints_.empty()) core.watch_access(false, core.stack_base_ + static_cast<std::uint32_t>(offset), size);
    const std::uint8_t* p = core.sram_.data() + (core.stack_base_ - kSram.base) + offset;
    std::uint64_t value = 0;
    for (unsigned i = size; i-- > 0;) value = value << 8 | p[i];
    return value;
}

void ImageCore::on_stack_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (!core.watchpoints_.empty()) core.watch_access(true, core.stack_base_ + static_cast<std::uint32_t>(offset), size);
    std::uint8_t* p = core.sram_.data() + (core.stack_base_ - kSram.base) + offset;
    for (unsigned i = 0; i < size; ++i, value >>= 8) p[i] = static_cast<std::uint8_t>(value);
}

std::uint64_t ImageCore::on_io_read(uc_engine*, std::uint64_t offset, unsigned size, void* span) {
    const auto& s = *static_cast<IoSpan*>(span);
    return s.core->io_read(s.base + static_cast<std::uint32_t>(offset), size);
}

void ImageCore::on_io_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* span) {
    const auto& s = *static_cast<IoSpan*>(span);
    s.core->io_write(s.base + static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}

std::uint32_t ImageCore::io_read(std::uint32_t address, unsigned width) {
    if (probing_) {
        bad_ = {UC_MEM_READ, address, static_cast<int>(width), true};
        return 0;
    }
    if (board_.halted()) return 0;
    Engine& e = board_.engine();
    if (e.has_due()) e.run_due();
    std::uint32_t value = 0;
    if (auto err = board_.bus().read(e.now(), address, width, value)) {
        bad_ = {UC_MEM_READ, address, static_cast<int>(width), true};
        halt_in_block(err->message);
        return 0;
    }
    e.advance(access_cycles_);
    return value;
}

void ImageCore::io_write(std::uint32_t address, unsigned width, std::uint32_t value) {
    if (probing_) {
        bad_ = {UC_MEM_WRITE, address, static_cast<int>(width), true};
        return;
    }
    if (board_.halted()) return;
    Engine& e = board_.engine();
    if (e.has_due()) e.run_due();
    if (auto err = board_.bus().write(e.now(), address, width, value)) {
        bad_ = {UC_MEM_WRITE, address, static_cast<int>(width), true};
        halt_in_block(err->message);
        return;
    }
    e.advance(access_cycles_);
    // A new core clock moves the deadline's cycle.
    if (e.core_clock_hz() != stop_hz_) update_deadline();
}

bool ImageCore::on_bad_access(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    core.bad_ = {type, static_cast<std::uint32_t>(address), size, true};
    return false;
}

void ImageCore::on_interrupt(uc_engine*, std::uint32_t intno, void* self) {
    auto& core = *static_cast<ImageCore*>(self);
    if (core.probing_) {
        core.uc_.stop();
        return;
    }
    const std::uint32_t pc = core.uc_.reg(UC_ARM_REG_PC);
    switch (intno) {
        case kIntSvc: core.take_svc(pc); return;
        case kIntExceptionExit: core.exception_return(pc | 1u); return;
        case kIntBreakpoint:
            if (core.debugger_attached_) {
                core.debug_stop_at(pc, {DebugStop::Kind::bkpt_instruction});
                return;
            }
            core.halt_at("HardFault: BKPT instruction with no debugger attached", pc, core.uc_.reg(UC_ARM_REG_LR));
            return;
        default:
            core.halt_at("HardFault: the core raised its exception " + std::to_string(intno) +
                             ", which the Cortex-M3 model does not handle",
                         pc, core.uc_.reg(UC_ARM_REG_LR));
            return;
    }
}

std::optional<std::uint32_t> ImageCore::read_word(std::uint32_t address) const {
    const std::vector<std::uint8_t>* memory = nullptr;
    std::uint32_t offset = 0;
    if (kFlash.contains(address, 4)) {
        memory = &flash_;
        offset = address - kFlash.base;
    } else if (kSram.contains(address, 4)) {
        memory = &sram_;
        offset = address - kSram.base;
    } else {
        return std::nullopt;
    }
    const std::uint8_t* p = memory->data() + offset;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<std::uint8_t> ImageCore::read_byte(std::uint32_t address) const {
    if (kFlash.contains(address)) return flash_[address - kFlash.base];
    if (kSram.contains(address)) return sram_[address - kSram.base];
    return std::nullopt;
}

std::uint16_t ImageCore::halfword(std::uint32_t address) const {
    const auto lo = read_byte(address);
    const auto hi = read_byte(address + 1);
    return static_cast<std::uint16_t>(lo.value_or(0) | hi.value_or(0) << 8);
}

void ImageCore::write_word(std::uint32_t address, std::uint32_t value) {
    std::uint8_t* p = sram_.data() + (address - kSram.base);
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

ImageFigures ImageCore::figures() const {
    ImageFigures f;
    f.tasks = kernel_.task_figures();
    if (stack_paint_end_ > stack_paint_begin_) {
        std::uint32_t a = stack_paint_begin_;
        while (a < stack_paint_end_ && sram_[a - kSram.base] == KernelView::kStackPaint) ++a;
        f.main_stack_used = stack_paint_end_ - a;
        f.main_stack_room = stack_paint_end_ - stack_paint_begin_;
    }
    f.heap_used = kernel_.heap_used();
    f.heap_size = kernel_.heap_size();
    f.instructions = instructions_;
    f.cycles = board_.engine().now();
    f.sleep_cycles = sleep_cycles_;
    f.polling_cycles = polling_cycles_;
    f.exceptions = board_.cpu().exceptions_taken();
    return f;
}

}  // namespace sim::image
