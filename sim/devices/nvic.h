// NVIC registers over the CPU model's interrupt state.
#pragma once

#include "sim/bus/device.h"
#include "sim/cpu/cpu.h"

namespace sim {

class Nvic : public Device {
public:
    explicit Nvic(Cpu& cpu) : cpu_(cpu) {}
    std::string name() const override { return "NVIC"; }
    std::string register_name(std::uint32_t offset) const override;
    AccessStatus read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
    AccessStatus write(std::uint32_t offset, unsigned width, std::uint32_t value) override;

private:
    Cpu& cpu_;
};

class Scb : public Device {
public:
    static constexpr std::uint32_t kCpuid = 0x412FC230;
    explicit Scb(Cpu& cpu) : cpu_(cpu) {}
    std::string name() const override { return "SCB"; }
    std::string register_name(std::uint32_t offset) const override;
    AccessStatus read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
    AccessStatus write(std::uint32_t offset, unsigned width, std::uint32_t value) override;

    std::uint32_t vtor() const { return vtor_; }
    std::uint32_t shcsr() const { return shcsr_; }

private:
    Cpu& cpu_;
    std::uint32_t vtor_ = 0;
    std::uint32_t aircr_prigroup_ = 0;
    std::uint32_t scr_ = 0;
    std::uint32_t ccr_ = 0x200;
    std::uint32_t shcsr_ = 0;
};

}  // namespace sim
