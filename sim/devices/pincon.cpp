#include "sim/devices/pincon.h"

#include "chip/register_map.h"

namespace sim {

using namespace lpc17xx;

Pincon::Pincon() : RegisterBlock("PINCON", LPC_PINCON_BASE, chip::PINCON_REGISTERS, Widths::word) {
    const std::array<chip::reg32<>, kPinselRegs> pinsel = {PINSEL0, PINSEL1, PINSEL2, PINSEL3, PINSEL4};
    for (std::size_t n = 0; n < pinsel.size(); ++n) {
        define(pinsel[n]).read([this, n] { return pinsel_[n]; }).write([this, n](std::uint32_t v) { write_pinsel(n, v); });
    }
    define(board::PINMODE).read([this](unsigned n) { return pinmode_[n]; }).write([this](unsigned n, std::uint32_t v) {
        pinmode_[n] = v;
    });
    check_every_row_defined();
}

void Pincon::write_pinsel(std::size_t n, std::uint32_t value) {
    pinsel_[n] = value;
    for (auto& fn : listeners_) fn();
}

std::uint32_t Pincon::function(int port, int pin) const {
    const int reg = port * static_cast<int>(PINSEL_REGS_PER_PORT) + pin / static_cast<int>(PINSEL_PINS_PER_REG);
    if (reg < 0 || reg >= kPinselRegs) return PINSEL_GPIO;
    const auto field = static_cast<std::uint32_t>(pin) % PINSEL_PINS_PER_REG;
    return (pinsel_[static_cast<std::size_t>(reg)] >> (PINSEL_FIELD_BITS * field)) & PINSEL_FIELD_MASK;
}

}  // namespace sim
