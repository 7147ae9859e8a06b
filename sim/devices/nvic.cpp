#include "sim/devices/nvic.h"

#include "chip/core_cm3.h"

namespace sim {

using namespace cm3;

namespace {
// Offsets from the NVIC base (0xE000E100).
constexpr std::uint32_t kIser = 0x000, kIcer = 0x080, kIspr = 0x100, kIcpr = 0x180, kIabr = 0x200,
                        kIpr = 0x300, kIprEnd = 0x3F0;
constexpr std::uint32_t kWords = 8;

bool in_bank(std::uint32_t offset, std::uint32_t bank) { return offset >= bank && offset < bank + 4 * kWords; }
}  // namespace

std::string Nvic::register_name(std::uint32_t offset) const {
    const char* names[] = {"ISER", "ICER", "ISPR", "ICPR", "IABR"};
    if (offset < kIpr) return std::string(names[offset / 0x80]) + std::to_string((offset % 0x80) / 4);
    if (offset < kIprEnd) return "IPR" + std::to_string((offset - kIpr) / 4);
    return {};
}

AccessStatus Nvic::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (offset >= kIpr && offset < kIprEnd) {
        value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const int irq = static_cast<int>(offset - kIpr + i);
            if (irq < cpu_.irq_count()) value |= std::uint32_t{cpu_.priority_field(Cpu::kIrqBase + irq)} << (8 * i);
        }
        return AccessStatus::ok;
    }
    if (width != 4) return AccessStatus::bad_width;
    const bool set_bank = in_bank(offset, kIser) || in_bank(offset, kIcer);
    const bool pend_bank = in_bank(offset, kIspr) || in_bank(offset, kIcpr);
    const bool active_bank = in_bank(offset, kIabr);
    if (!set_bank && !pend_bank && !active_bank) return AccessStatus::unmapped;
    const int first = static_cast<int>(((offset % 0x80) / 4) * 32);
    value = 0;
    for (int b = 0; b < 32; ++b) {
        const int irq = first + b;
        if (irq >= cpu_.irq_count()) break;
        const int e = Cpu::kIrqBase + irq;
        const bool on = set_bank ? cpu_.irq_enabled(irq) : pend_bank ? cpu_.is_pending(e) : cpu_.is_active(e);
        if (on) value |= 1u << b;
    }
    return AccessStatus::ok;
}

AccessStatus Nvic::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (offset >= kIpr && offset < kIprEnd) {
        for (unsigned i = 0; i < width; ++i) {
            const int irq = static_cast<int>(offset - kIpr + i);
            if (irq < cpu_.irq_count())
                cpu_.set_priority(Cpu::kIrqBase + irq, static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return AccessStatus::ok;
    }
    if (width != 4) return AccessStatus::bad_width;
    if (in_bank(offset, kIabr)) return AccessStatus::read_only;
    const int first = static_cast<int>(((offset % 0x80) / 4) * 32);
    for (int b = 0; b < 32; ++b) {
        const int irq = first + b;
        if (irq >= cpu_.irq_count() || !((value >> b) & 1)) continue;
        const int e = Cpu::kIrqBase + irq;
        if (in_bank(offset, kIser)) cpu_.set_irq_enabled(irq, true);
        else if (in_bank(offset, kIcer)) cpu_.set_irq_enabled(irq, false);
        else if (in_bank(offset, kIspr)) cpu_.set_pending(e);
        else if (in_bank(offset, kIcpr)) cpu_.clear_pending(e);
        else return AccessStatus::unmapped;
    }
    return AccessStatus::ok;
}

namespace {
// Offsets from the SCB base (0xE000ED00).
constexpr std::uint32_t kCpuidOff = 0x00, kIcsr = 0x04, kVtor = 0x08, kAircr = 0x0C, kScr = 0x10, kCcr = 0x14,
                        kShpr1 = 0x18, kShpr3End = 0x24, kShcsr = 0x24;
constexpr std::uint32_t kVectKey = 0x05FA;
}  // namespace

std::string Scb::register_name(std::uint32_t offset) const {
    switch (offset) {
        case kCpuidOff: return "CPUID";
        case kIcsr: return "ICSR";
        case kVtor: return "VTOR";
        case kAircr: return "AIRCR";
        case kScr: return "SCR";
        case kCcr: return "CCR";
        case 0x18: return "SHPR1";
        case 0x1C: return "SHPR2";
        case 0x20: return "SHPR3";
        case kShcsr: return "SHCSR";
        default: return {};
    }
}

AccessStatus Scb::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (offset >= kShpr1 && offset < kShpr3End) {
        value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const int e = static_cast<int>(offset - kShpr1 + i) + 4;
            value |= std::uint32_t{cpu_.priority_field(e)} << (8 * i);
        }
        return AccessStatus::ok;
    }
    if (width != 4) return AccessStatus::bad_width;
    switch (offset) {
        case kCpuidOff: value = kCpuid; return AccessStatus::ok;
        case kIcsr: {
            value = static_cast<std::uint32_t>(cpu_.current_exception()) & SCB_ICSR_VECTACTIVE_MASK;
            if (cpu_.is_pending(EXC_PENDSV)) value |= SCB_ICSR_PENDSVSET;
            if (cpu_.is_pending(EXC_SYSTICK)) value |= SCB_ICSR_PENDSTSET;
            return AccessStatus::ok;
        }
        case kVtor: value = vtor_; return AccessStatus::ok;
        case kAircr: value = (0xFA05u << 16) | (aircr_prigroup_ << 8); return AccessStatus::ok;
        case kScr: value = scr_; return AccessStatus::ok;
        case kCcr: value = ccr_; return AccessStatus::ok;
        case kShcsr: value = shcsr_; return AccessStatus::ok;
        default: return AccessStatus::unmapped;
    }
}

AccessStatus Scb::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (offset >= kShpr1 && offset < kShpr3End) {
        for (unsigned i = 0; i < width; ++i) {
            const int e = static_cast<int>(offset - kShpr1 + i) + 4;
            cpu_.set_priority(e, static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return AccessStatus::ok;
    }
    if (width != 4) return AccessStatus::bad_width;
    switch (offset) {
        case kCpuidOff: return AccessStatus::read_only;
        case kIcsr:
            if (value & SCB_ICSR_PENDSVSET) cpu_.set_pending(EXC_PENDSV);
            if (value & SCB_ICSR_PENDSVCLR) cpu_.clear_pending(EXC_PENDSV);
            if (value & SCB_ICSR_PENDSTSET) cpu_.set_pending(EXC_SYSTICK);
            if (value & SCB_ICSR_PENDSTCLR) cpu_.clear_pending(EXC_SYSTICK);
            return AccessStatus::ok;
        case kVtor: vtor_ = value & 0x3FFFFF80u; return AccessStatus::ok;
        case kAircr:
            if ((value >> 16) == kVectKey) aircr_prigroup_ = (value >> 8) & 7;
            return AccessStatus::ok;
        case kScr: scr_ = value & 0x16; return AccessStatus::ok;
        case kCcr: ccr_ = value & 0x31B; return AccessStatus::ok;
        case kShcsr: shcsr_ = value & 0x70000; return AccessStatus::ok;
        default: return AccessStatus::unmapped;
    }
}

}  // namespace sim
