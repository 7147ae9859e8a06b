#include "sim/devices/pincon.h"

#include "chip/lpc17xx_pincon.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kPinselBase = PINSEL0.address - LPC_PINCON_BASE;
constexpr std::uint32_t kPinmodeBase = PINMODE0.address - LPC_PINCON_BASE;
constexpr std::uint32_t kRegBytes = 4;

int index_in(std::uint32_t offset, std::uint32_t base, int count) {
    if (offset < base || (offset - base) % kRegBytes != 0) return -1;
    const auto i = static_cast<int>((offset - base) / kRegBytes);
    return i < count ? i : -1;
}
}  // namespace

std::string Pincon::register_name(std::uint32_t offset) const {
    if (int i = index_in(offset, kPinselBase, kPinselRegs); i >= 0) return "PINSEL" + std::to_string(i);
    if (int i = index_in(offset, kPinmodeBase, kPinmodeRegs); i >= 0) return "PINMODE" + std::to_string(i);
    return {};
}

AccessStatus Pincon::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (width != 4) return AccessStatus::bad_width;
    if (int i = index_in(offset, kPinselBase, kPinselRegs); i >= 0) {
        value = pinsel_[static_cast<std::size_t>(i)];
        return AccessStatus::ok;
    }
    if (int i = index_in(offset, kPinmodeBase, kPinmodeRegs); i >= 0) {
        value = pinmode_[static_cast<std::size_t>(i)];
        return AccessStatus::ok;
    }
    return AccessStatus::unmapped;
}

AccessStatus Pincon::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (width != 4) return AccessStatus::bad_width;
    if (int i = index_in(offset, kPinselBase, kPinselRegs); i >= 0) {
        pinsel_[static_cast<std::size_t>(i)] = value;
        for (auto& fn : listeners_) fn();
        return AccessStatus::ok;
    }
    if (int i = index_in(offset, kPinmodeBase, kPinmodeRegs); i >= 0) {
        pinmode_[static_cast<std::size_t>(i)] = value;
        return AccessStatus::ok;
    }
    return AccessStatus::unmapped;
}

std::uint32_t Pincon::function(int port, int pin) const {
    const int reg = port * static_cast<int>(PINSEL_REGS_PER_PORT) + pin / static_cast<int>(PINSEL_PINS_PER_REG);
    if (reg < 0 || reg >= kPinselRegs) return PINSEL_GPIO;
    const auto field = static_cast<std::uint32_t>(pin) % PINSEL_PINS_PER_REG;
    return (pinsel_[static_cast<std::size_t>(reg)] >> (PINSEL_FIELD_BITS * field)) & PINSEL_FIELD_MASK;
}

}  // namespace sim
