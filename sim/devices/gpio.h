// LPC17xx fast GPIO, port 0: direction, mask, pin, set and clear registers,
// byte, half-word and word wide. A pin drives its output latch only while
// its function is GPIO and FIODIR makes it an output; otherwise the world
// drives it, or the chip's pull-up holds it high. Every change of a level the
// world sees is reported as a pin change.
#pragma once

#include <cstdint>
#include "sim/bus/register_block.h"
#include "sim/devices/pincon.h"
#include "sim/trace/hub.h"

namespace sim {

class Gpio : public RegisterBlock {
public:
    static constexpr int kPort = 0;
    static constexpr int kPins = 32;

    Gpio(Pincon& pincon, trace::Hub& hub);

    // The level the world sees on P0.pin.
    bool level(int pin) const { return (levels() >> pin) & 1; }
    bool is_output(int pin) const { return (outputs_ >> pin) & 1; }
    // The world drives an input pin (pins that the chip drives ignore it).
    void drive(int pin, bool high);

private:
    // A write of the bytes in lanes of a register, the other bits kept.
    static std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lanes) {
        return (old & ~lanes) | (value & lanes);
    }
    std::uint32_t output_mask() const;
    std::uint32_t levels() const { return (latch_ & outputs_) | (inputs_ & ~outputs_); }
    void notify();

    Pincon& pincon_;
    trace::Hub& hub_;
    std::uint32_t dir_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t latch_ = 0;
    std::uint32_t inputs_ = ~0u;  // pull-ups after reset
    std::uint32_t outputs_ = 0;   // pins driven by the chip, from FIODIR and PINSEL
    std::uint32_t seen_;
};

}  // namespace sim
