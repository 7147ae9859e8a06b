#include "sim/devices/nvic.h"

#include "chip/register_map.h"

namespace sim {

using namespace cm3;

namespace {
constexpr unsigned kBitsPerWord = 32;
constexpr unsigned kBytesPerWord = 4;
constexpr unsigned kBitsPerByte = 8;
constexpr std::uint32_t kByteMask = 0xFF;
}  // namespace

Nvic::Nvic(Cpu& cpu) : RegisterBlock("NVIC", lpc17xx::NVIC_BASE, chip::NVIC_REGISTERS, Widths::word), cpu_(cpu) {
    define(NVIC_ISER)
        .read([this](unsigned n) { return bits(n, [this](int irq) { return cpu_.irq_enabled(irq); }); })
        .write([this](unsigned n, std::uint32_t v) { each_bit(n, v, [this](int irq) { cpu_.set_irq_enabled(irq, true); }); });
    define(NVIC_ICER)
        .read([this](unsigned n) { return bits(n, [this](int irq) { return cpu_.irq_enabled(irq); }); })
        .write([this](unsigned n, std::uint32_t v) { each_bit(n, v, [this](int irq) { cpu_.set_irq_enabled(irq, false); }); });
    define(NVIC_ISPR)
        .read([this](unsigned n) { return bits(n, [this](int irq) { return cpu_.is_pending(Cpu::kIrqBase + irq); }); })
        .write([this](unsigned n, std::uint32_t v) { each_bit(n, v, [this](int irq) { cpu_.set_pending(Cpu::kIrqBase + irq); }); });
    define(NVIC_ICPR)
        .read([this](unsigned n) { return bits(n, [this](int irq) { return cpu_.is_pending(Cpu::kIrqBase + irq); }); })
        .write([this](unsigned n, std::uint32_t v) {
            each_bit(n, v, [this](int irq) { cpu_.clear_pending(Cpu::kIrqBase + irq); });
        });
    define(board::NVIC_IABR).read([this](unsigned n) {
        return bits(n, [this](int irq) { return cpu_.is_active(Cpu::kIrqBase + irq); });
    });
    define(NVIC_IPR).lanes().read([this](unsigned word) { return priorities(word); }).write(
        [this](unsigned word, std::uint32_t v, std::uint32_t lanes) { set_priorities(word, v, lanes); });
    check_every_row_defined();
}

template <typename Test>
std::uint32_t Nvic::bits(unsigned n, Test test) const {
    std::uint32_t value = 0;
    for (unsigned b = 0; b < kBitsPerWord; ++b) {
        const int irq = static_cast<int>(n * kBitsPerWord + b);
        if (irq >= cpu_.irq_count()) break;
        if (test(irq)) value |= 1u << b;
    }
    return value;
}

template <typename Act>
void Nvic::each_bit(unsigned n, std::uint32_t value, Act act) {
    for (unsigned b = 0; b < kBitsPerWord; ++b) {
        const int irq = static_cast<int>(n * kBitsPerWord + b);
        if (irq < cpu_.irq_count() && ((value >> b) & 1)) act(irq);
    }
}

std::uint32_t Nvic::priorities(unsigned word) const {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < kBytesPerWord; ++i) {
        const int irq = static_cast<int>(word * kBytesPerWord + i);
        if (irq < cpu_.irq_count()) value |= std::uint32_t{cpu_.priority_field(Cpu::kIrqBase + irq)} << (kBitsPerByte * i);
    }
    return value;
}

void Nvic::set_priorities(unsigned word, std::uint32_t value, std::uint32_t lanes) {
    for (unsigned i = 0; i < kBytesPerWord; ++i) {
        const int irq = static_cast<int>(word * kBytesPerWord + i);
        if (((lanes >> (kBitsPerByte * i)) & kByteMask) != 0 && irq < cpu_.irq_count())
            cpu_.set_priority(Cpu::kIrqBase + irq, static_cast<std::uint8_t>(value >> (kBitsPerByte * i)));
    }
}

namespace {
constexpr std::uint32_t kVectKey = 0x05FA;
constexpr std::uint32_t kAircrRead = chip::reset_of(chip::SCB_REGISTERS, "AIRCR");
constexpr std::uint32_t kPrigroupShift = 8, kPrigroupMask = 7, kKeyShift = 16;
constexpr std::uint32_t kVtorMask = 0x3FFFFF80u, kScrMask = 0x16, kCcrMask = 0x31B, kShcsrMask = 0x70000;
// SHPR1 holds the priorities of exceptions 4 to 7, SHPR2 8 to 11, SHPR3 12 to 15.
constexpr int kShpr1First = 4, kShpr2First = 8, kShpr3First = 12;
}  // namespace

Scb::Scb(Cpu& cpu)
    : RegisterBlock("SCB", lpc17xx::SCB_BASE, chip::SCB_REGISTERS, Widths::word),
      cpu_(cpu),
      scr_(chip::reset_of(chip::SCB_REGISTERS, "SCR")),
      ccr_(chip::reset_of(chip::SCB_REGISTERS, "CCR")),
      shcsr_(chip::reset_of(chip::SCB_REGISTERS, "SHCSR")) {
    define(board::SCB_CPUID).read([] { return chip::reset_of(chip::SCB_REGISTERS, "CPUID"); });
    define(SCB_ICSR).read([this] { return icsr(); }).write([this](std::uint32_t v) { write_icsr(v); });
    define(SCB_VTOR).read([this] { return vtor_; }).write([this](std::uint32_t v) { vtor_ = v & kVtorMask; });
    define(board::SCB_AIRCR).read([this] { return kAircrRead | (aircr_prigroup_ << kPrigroupShift); }).write(
        [this](std::uint32_t v) {
            if ((v >> kKeyShift) == kVectKey) aircr_prigroup_ = (v >> kPrigroupShift) & kPrigroupMask;
        });
    define(board::SCB_SCR).read([this] { return scr_; }).write([this](std::uint32_t v) { scr_ = v & kScrMask; });
    define(board::SCB_CCR).read([this] { return ccr_; }).write([this](std::uint32_t v) { ccr_ = v & kCcrMask; });
    define(board::SCB_SHPR1).lanes().read([this] { return priorities(kShpr1First); }).write(
        [this](std::uint32_t v, std::uint32_t lanes) { set_priorities(kShpr1First, v, lanes); });
    define(board::SCB_SHPR2).lanes().read([this] { return priorities(kShpr2First); }).write(
        [this](std::uint32_t v, std::uint32_t lanes) { set_priorities(kShpr2First, v, lanes); });
    define(SCB_SHPR3).lanes().read([this] { return priorities(kShpr3First); }).write(
        [this](std::uint32_t v, std::uint32_t lanes) { set_priorities(kShpr3First, v, lanes); });
    define(board::SCB_SHCSR).read([this] { return shcsr_; }).write([this](std::uint32_t v) { shcsr_ = v & kShcsrMask; });
    check_every_row_defined();
}

std::uint32_t Scb::icsr() const {
    std::uint32_t value = static_cast<std::uint32_t>(cpu_.current_exception()) & SCB_ICSR_VECTACTIVE_MASK;
    if (cpu_.is_pending(EXC_PENDSV)) value |= SCB_ICSR_PENDSVSET;
    if (cpu_.is_pending(EXC_SYSTICK)) value |= SCB_ICSR_PENDSTSET;
    return value;
}

void Scb::write_icsr(std::uint32_t value) {
    if (value & SCB_ICSR_PENDSVSET) cpu_.set_pending(EXC_PENDSV);
    if (value & SCB_ICSR_PENDSVCLR) cpu_.clear_pending(EXC_PENDSV);
    if (value & SCB_ICSR_PENDSTSET) cpu_.set_pending(EXC_SYSTICK);
    if (value & SCB_ICSR_PENDSTCLR) cpu_.clear_pending(EXC_SYSTICK);
}

std::uint32_t Scb::priorities(int first) const {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < kBytesPerWord; ++i)
        value |= std::uint32_t{cpu_.priority_field(first + static_cast<int>(i))} << (kBitsPerByte * i);
    return value;
}

void Scb::set_priorities(int first, std::uint32_t value, std::uint32_t lanes) {
    for (unsigned i = 0; i < kBytesPerWord; ++i) {
        if (((lanes >> (kBitsPerByte * i)) & kByteMask) != 0)
            cpu_.set_priority(first + static_cast<int>(i), static_cast<std::uint8_t>(value >> (kBitsPerByte * i)));
    }
}

}  // namespace sim
