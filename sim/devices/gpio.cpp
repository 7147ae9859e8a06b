#include "sim/devices/gpio.h"

#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_pincon.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kDir = FIO0DIR.address - LPC_GPIO_BASE, kMask = FIO0MASK.address - LPC_GPIO_BASE,
                        kPin = FIO0PIN.address - LPC_GPIO_BASE, kSet = FIO0SET.address - LPC_GPIO_BASE,
                        kClr = FIO0CLR.address - LPC_GPIO_BASE;
constexpr std::uint32_t kWordMask = 3;
constexpr unsigned kBitsPerByte = 8;

// The bits of the 32-bit register that an access of this width and offset covers.
std::uint32_t lanes(std::uint32_t offset, unsigned width) {
    const std::uint32_t bits = width == 4 ? ~0u : ((1u << (kBitsPerByte * width)) - 1);
    return bits << (kBitsPerByte * (offset & kWordMask));
}
unsigned shift(std::uint32_t offset) { return kBitsPerByte * (offset & kWordMask); }
}  // namespace

Gpio::Gpio(Pincon& pincon, trace::Hub& hub) : pincon_(pincon), hub_(hub), seen_(levels()) {
    pincon_.on_change([this] { notify(); });
}

std::string Gpio::register_name(std::uint32_t offset) const {
    switch (offset & ~kWordMask) {
        case kDir: return "FIO0DIR";
        case kMask: return "FIO0MASK";
        case kPin: return "FIO0PIN";
        case kSet: return "FIO0SET";
        case kClr: return "FIO0CLR";
        default: return {};
    }
}

std::uint32_t Gpio::output_mask() const {
    std::uint32_t out = 0;
    for (int pin = 0; pin < kPins; ++pin) {
        if (((dir_ >> pin) & 1) && pincon_.function(kPort, pin) == PINSEL_GPIO) out |= 1u << pin;
    }
    return out;
}

AccessStatus Gpio::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    std::uint32_t word = 0;
    switch (offset & ~kWordMask) {
        case kDir: word = dir_; break;
        case kMask: word = mask_; break;
        case kPin: word = levels() & ~mask_; break;
        case kSet: word = latch_; break;
        case kClr: return AccessStatus::write_only;
        default: return AccessStatus::unmapped;
    }
    value = (word & lanes(offset, width)) >> shift(offset);
    return AccessStatus::ok;
}

AccessStatus Gpio::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    const std::uint32_t l = lanes(offset, width);
    const std::uint32_t v = (value << shift(offset)) & l;
    const std::uint32_t writable = l & ~mask_;
    switch (offset & ~kWordMask) {
        case kDir: dir_ = (dir_ & ~l) | v; break;
        case kMask: mask_ = (mask_ & ~l) | v; break;
        case kPin: latch_ = (latch_ & ~writable) | (v & writable); break;
        case kSet: latch_ |= v & writable; break;
        case kClr: latch_ &= ~(v & writable); break;
        default: return AccessStatus::unmapped;
    }
    notify();
    return AccessStatus::ok;
}

void Gpio::drive(int pin, bool high) {
    if (high) {
        inputs_ |= 1u << pin;
    } else {
        inputs_ &= ~(1u << pin);
    }
    seen_ = levels();
}

void Gpio::notify() {
    outputs_ = output_mask();
    const std::uint32_t now = levels();
    const std::uint32_t changed = now ^ seen_;
    seen_ = now;
    if (changed == 0 || !hub_.wants<trace::PinChange>()) return;
    for (int pin = 0; pin < kPins; ++pin) {
        if ((changed >> pin) & 1) hub_.emit<trace::PinChange>(kPort, pin, ((now >> pin) & 1) != 0);
    }
}

}  // namespace sim
