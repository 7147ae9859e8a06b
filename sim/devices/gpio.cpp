#include "sim/devices/gpio.h"

#include "chip/register_map.h"

namespace sim {

using namespace lpc17xx;

Gpio::Gpio(Pincon& pincon, trace::Hub& hub)
    : RegisterBlock("GPIO0", LPC_GPIO_BASE, chip::GPIO_REGISTERS, Widths::word),
      pincon_(pincon),
      hub_(hub),
      seen_(levels()) {
    // Every register takes bytes, half-words and words; FIO0MASK shields
    // the bits of FIO0PIN, FIO0SET and FIO0CLR.
    define(FIO0DIR).lanes().read([this] { return dir_; }).write([this](std::uint32_t v, std::uint32_t lanes) {
        dir_ = merge(dir_, v, lanes);
        notify();
    });
    define(FIO0MASK).lanes().read([this] { return mask_; }).write([this](std::uint32_t v, std::uint32_t lanes) {
        mask_ = merge(mask_, v, lanes);
        notify();
    });
    define(FIO0PIN).lanes().read([this] { return levels() & ~mask_; }).write([this](std::uint32_t v, std::uint32_t lanes) {
        latch_ = merge(latch_, v, lanes & ~mask_);
        notify();
    });
    define(FIO0SET).lanes().read([this] { return latch_; }).write([this](std::uint32_t v, std::uint32_t lanes) {
        latch_ |= v & lanes & ~mask_;
        notify();
    });
    define(FIO0CLR).lanes().write([this](std::uint32_t v, std::uint32_t lanes) {
        latch_ &= ~(v & lanes & ~mask_);
        notify();
    });
    pincon_.on_change([this] { notify(); });
    check_every_row_defined();
}

std::uint32_t Gpio::output_mask() const {
    std::uint32_t out = 0;
    for (int pin = 0; pin < kPins; ++pin) {
        if (((dir_ >> pin) & 1) && pincon_.function(kPort, pin) == PINSEL_GPIO) out |= 1u << pin;
    }
    return out;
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
