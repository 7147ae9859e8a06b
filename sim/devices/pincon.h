// LPC17xx pin connect block: the function of every pin (PINSEL) and its
// pull-up/pull-down mode (PINMODE). Other models ask it which function a
// pin carries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/bus/register_block.h"

namespace sim {

class Pincon : public RegisterBlock {
public:
    static constexpr int kPinselRegs = 5;   // PINSEL0..4
    static constexpr int kPinmodeRegs = 5;  // PINMODE0..4

    Pincon();

    // Function field (0 = GPIO) of pin port.pin; pins beyond PINSEL4 read 0.
    std::uint32_t function(int port, int pin) const;
    // Called after every change of a PINSEL register.
    void on_change(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }

private:
    void write_pinsel(std::size_t n, std::uint32_t value);

    std::array<std::uint32_t, kPinselRegs> pinsel_{};
    std::array<std::uint32_t, kPinmodeRegs> pinmode_{};
    std::vector<std::function<void()>> listeners_;
};

}  // namespace sim
