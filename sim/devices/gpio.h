// LPC17xx fast GPIO, port 0: direction, mask, pin, set and clear registers,
// byte, half-word and word wide. A pin drives its output latch only while
// its function is GPIO and FIODIR makes it an output; otherwise the world
// drives it, or the chip's pull-up holds it high. Every change of a level the
// world sees is reported as a pin change.
#pragma once

#include <cstdint>
#include "sim/bus/device.h"
#include "sim/devices/pincon.h"
#include "sim/trace/hub.h"

namespace sim {

class Gpio : public Device {
public:
    static constexpr int kPort = 0;
    static constexpr int kPins = 32;

    Gpio(Pincon& pincon, trace::Hub& hub);

    std::string name() const override { return "GPIO0"; }
    std::string register_name(std::uint32_t offset) const override;
    AccessStatus read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
    AccessStatus write(std::uint32_t offset, unsigned width, std::uint32_t value) override;

    // The level the world sees on P0.pin.
    bool level(int pin) const { return (levels() >> pin) & 1; }
    bool is_output(int pin) const { return (outputs_ >> pin) & 1; }
    // The world drives an input pin (pins that the chip drives ignore it).
    void drive(int pin, bool high);

private:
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
