// Exception entry, return and tail-chaining of the Cortex-M3, for the
// exception the CPU model chose.
#include "sim/image/image_core.h"

namespace sim::image {

namespace {
constexpr int kNmi = 2, kUsageFault = 6, kSvcall = 11, kDebugMonitor = 12;
constexpr int kUsageFaultEnable = 18;
constexpr std::uint32_t kFrameBytes = 32;
constexpr std::uint32_t kAlignPad = 4;
constexpr std::uint32_t kXpsrStackAligned = 1u << 9;
constexpr std::uint32_t kXpsrThumb = 1u << 24;
constexpr std::uint32_t kIpsrMask = 0x1FF;
constexpr std::uint32_t kControlSpsel = 1u << 1;
constexpr std::uint32_t kExcReturnHandler = 0xFFFFFFF1;
constexpr std::uint32_t kExcReturnThreadMsp = 0xFFFFFFF9;
constexpr std::uint32_t kExcReturnThreadPsp = 0xFFFFFFFD;
constexpr std::uint32_t kExcReturnProcessStack = 1u << 2;
constexpr std::uint8_t kPriorityMask = 0xF8;

std::string exception_text(int exception) {
    return std::to_string(exception) + " (" + Cpu::exception_name(exception) + ")";
}
}  // namespace

int ImageCore::exception_due() {
    std::uint32_t masks[2];
    uc_.read({UC_ARM_REG_BASEPRI, UC_ARM_REG_PRIMASK}, masks);
    Cpu& cpu = board_.cpu();
    const auto basepri = static_cast<std::uint8_t>(masks[0] & kPriorityMask);
    if (cpu.basepri() != basepri) cpu.set_basepri(basepri);
    if (cpu.primask() != ((masks[1] & 1) != 0)) cpu.set_primask((masks[1] & 1) != 0);
    return cpu.exception_to_take();
}

// The handler address of an exception, or empty after a halt: a fault, an
// interrupt left to the default handler or a bad vector stops the core.
std::optional<std::uint32_t> ImageCore::handler_of(int exception, std::uint32_t pc, std::uint32_t lr) {
    const std::uint32_t slot = board_.scb().vtor() + 4u * static_cast<std::uint32_t>(exception);
    const auto vector = read_word(slot);
    if (!vector) {
        halt_at("HardFault (VECTTBL): the vector of exception " + exception_text(exception) + " at " + hex32(slot) +
                    " is outside flash and SRAM",
                pc, lr);
        return std::nullopt;
    }
    if ((exception >= kNmi && exception <= kUsageFault) || exception == kDebugMonitor) {
        halt_at(std::string(Cpu::exception_name(exception)) + " taken: its handler " + where(*vector & ~1u) +
                    " loops forever",
                pc, lr);
        return std::nullopt;
    }
    if (default_handler_ && (*vector & ~1u) == *default_handler_) {
        halt_at("unhandled exception " + exception_text(exception) + ": the default handler loops forever", pc, lr);
        return std::nullopt;
    }
    if ((*vector & 1u) == 0) {
        halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (INVSTATE): the vector of exception " + exception_text(exception) +
                    ", " + hex32(*vector) + ", is not a Thumb address",
                pc, lr);
        return std::nullopt;
    }
    return *vector & ~1u;
}

bool ImageCore::enter_exception(int exception, std::uint32_t return_address) {
    Cpu& cpu = board_.cpu();
    enum { R0, R1, R2, R3, R12, LR, XPSR, CONTROL, SP, COUNT };
    std::uint32_t r[COUNT];
    uc_.read({UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR,
              UC_ARM_REG_XPSR, UC_ARM_REG_CONTROL, UC_ARM_REG_SP},
             r);
    const bool from_handler = cpu.current_exception() != 0;
    const bool on_process_stack = !from_handler && (r[CONTROL] & kControlSpsel) != 0;
    // The frame goes 8-byte aligned below the stack pointer; xPSR bit 9
    // records the padding word.
    const std::uint32_t sp = r[SP] & ~3u;
    const std::uint32_t frame = (sp - kFrameBytes) & ~(kAlignPad | 3u);
    const std::uint32_t pad = (sp - kFrameBytes) - frame;
    if (!kSram.contains(frame, kFrameBytes)) {
        halt_at("HardFault (STKERR): the frame of exception " + exception_text(exception) + " would be stacked at " +
                    hex32(frame) + ", outside local SRAM (SP " + hex32(r[SP]) + ")",
                return_address, r[LR]);
        return false;
    }
    if (on_process_stack) {
        if (auto why = kernel_.overflow(frame)) {
            halt_at(*why, return_address, r[LR]);
            return false;
        }
    }
    const auto handler = handler_of(exception, return_address, r[LR]);
    if (!handler) return false;

    const std::uint32_t words[8] = {r[R0], r[R1],         r[R2], r[R3], r[R12], r[LR], return_address & ~1u,
                                    r[XPSR] | (pad != 0 ? kXpsrStackAligned : 0)};
    for (std::uint32_t i = 0; i < 8; ++i) write_word(frame + 4 * i, words[i]);

    const std::uint32_t exc_return =
        from_handler ? kExcReturnHandler : on_process_stack ? kExcReturnThreadPsp : kExcReturnThreadMsp;
    const std::uint32_t xpsr = kXpsrThumb | static_cast<std::uint32_t>(exception);
    if (on_process_stack) {
        // Thread mode still: the process stack takes the frame, then SPSEL
        // selects the main stack.
        const std::uint32_t v[] = {frame, r[CONTROL] & ~kControlSpsel, xpsr, exc_return, *handler | 1u};
        uc_.write({UC_ARM_REG_PSP, UC_ARM_REG_CONTROL, UC_ARM_REG_XPSR, UC_ARM_REG_LR, UC_ARM_REG_PC}, v);
    } else {
        const std::uint32_t v[] = {frame, xpsr, exc_return, *handler | 1u};
        uc_.write({UC_ARM_REG_SP, UC_ARM_REG_XPSR, UC_ARM_REG_LR, UC_ARM_REG_PC}, v);
    }
    cpu.activate(exception);
    diverted_ = true;
    board_.engine().advance(kEntryCycles);
    resume_pc_ = *handler;
    return true;
}

void ImageCore::take_svc(std::uint32_t return_address) {
    Cpu& cpu = board_.cpu();
    exception_due();
    if (cpu.priority(kSvcall) >= cpu.execution_priority()) {
        halt_at("HardFault: SVC executed at execution priority " + std::to_string(cpu.execution_priority()) +
                    ", not above SVCall's " + std::to_string(cpu.priority(kSvcall)),
                return_address - 2, uc_.reg(UC_ARM_REG_LR));
        return;
    }
    cpu.set_pending(kSvcall);
    enter_exception(cpu.exception_to_take(), return_address);
}

void ImageCore::exception_return(std::uint32_t exc_return) {
    Cpu& cpu = board_.cpu();
    const std::uint32_t lr = uc_.reg(UC_ARM_REG_LR);
    const int returning = cpu.current_exception();
    if (returning == 0) {
        halt_at("HardFault: thread mode branched to " + hex32(exc_return) + ", an exception return value", block_, lr);
        return;
    }
    if (exc_return != kExcReturnHandler && exc_return != kExcReturnThreadMsp && exc_return != kExcReturnThreadPsp) {
        halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (INVPC): exception " + exception_text(returning) +
                    " returns with EXC_RETURN " + hex32(exc_return),
                block_, lr);
        return;
    }
    cpu.deactivate(returning);

    // Tail-chaining: the next exception runs on the frame already stacked.
    if (const int next = exception_due()) {
        const auto handler = handler_of(next, block_, lr);
        if (!handler) return;
        const std::uint32_t v[] = {kXpsrThumb | static_cast<std::uint32_t>(next), exc_return, *handler | 1u};
        uc_.write({UC_ARM_REG_XPSR, UC_ARM_REG_LR, UC_ARM_REG_PC}, v);
        cpu.activate(next);
        board_.engine().advance(kTailChainCycles);
        resume_pc_ = *handler;
        return;
    }

    const bool to_thread = exc_return != kExcReturnHandler;
    const int remaining = cpu.current_exception();
    if (to_thread != (remaining == 0)) {
        halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (INVPC): exception " + exception_text(returning) + " returns to " +
                    (to_thread ? "thread mode while exception " + exception_text(remaining) + " is active"
                               : std::string("handler mode with no exception active")),
                block_, lr);
        return;
    }
    const bool process_stack = (exc_return & kExcReturnProcessStack) != 0;
    std::uint32_t stacks[3];
    uc_.read({UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_CONTROL}, stacks);
    const std::uint32_t sp = process_stack ? stacks[1] : stacks[0];
    if (!kSram.contains(sp, kFrameBytes)) {
        halt_at("HardFault (UNSTKERR): exception " + exception_text(returning) + " returns to a frame at " + hex32(sp) +
                    ", outside local SRAM",
                block_, lr);
        return;
    }
    std::uint32_t f[8];
    for (std::uint32_t i = 0; i < 8; ++i) f[i] = sram_word(sp + 4 * i);
    const std::uint32_t new_sp = sp + kFrameBytes + ((f[7] & kXpsrStackAligned) != 0 ? kAlignPad : 0);
    const std::uint32_t xpsr = (f[7] & ~(kIpsrMask | kXpsrStackAligned)) | static_cast<std::uint32_t>(remaining);
    if ((xpsr & kXpsrThumb) == 0) {
        halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (INVSTATE): the frame at " + hex32(sp) + " returns to " +
                    hex32(f[6]) + " with the Thumb bit clear",
                block_, lr);
        return;
    }
    const std::uint32_t msp = process_stack ? stacks[0] : new_sp;
    const std::uint32_t psp = process_stack ? new_sp : stacks[1];
    const std::uint32_t control = (stacks[2] & ~kControlSpsel) | (process_stack ? kControlSpsel : 0);
    // Leave handler mode first: SPSEL takes effect in thread mode only.
    const std::uint32_t v[] = {msp, psp, xpsr, control, f[0], f[1], f[2], f[3], f[4], f[5], f[6] | 1u};
    uc_.write({UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_XPSR, UC_ARM_REG_CONTROL, UC_ARM_REG_R0, UC_ARM_REG_R1,
               UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC},
              v);
    board_.engine().advance(kReturnCycles);
    resume_pc_ = f[6] & ~1u;
    if (to_thread && process_stack) {
        if (const KernelView::Task* task = kernel_.on_task_resumed(new_sp, f[6])) board_.report_task_switch(task->name);
    }
}

}  // namespace sim::image
