// NVIC and SCB registers over the CPU model's interrupt state.
#pragma once

#include "sim/bus/register_block.h"
#include "sim/cpu/cpu.h"

namespace sim {

class Nvic : public RegisterBlock {
public:
    explicit Nvic(Cpu& cpu);

private:
    // Bit b of word n is interrupt 32 n + b; interrupts the chip lacks read 0.
    template <typename Test>
    std::uint32_t bits(unsigned n, Test test) const;
    template <typename Act>
    void each_bit(unsigned n, std::uint32_t value, Act act);
    std::uint32_t priorities(unsigned word) const;
    void set_priorities(unsigned word, std::uint32_t value, std::uint32_t lanes);

    Cpu& cpu_;
};

class Scb : public RegisterBlock {
public:
    explicit Scb(Cpu& cpu);

    std::uint32_t vtor() const { return vtor_; }
    std::uint32_t shcsr() const { return shcsr_; }

private:
    std::uint32_t icsr() const;
    void write_icsr(std::uint32_t value);
    // SHPR1 to SHPR3 hold the priorities of exceptions 4 to 15, one byte each.
    std::uint32_t priorities(int first) const;
    void set_priorities(int first, std::uint32_t value, std::uint32_t lanes);

    Cpu& cpu_;
    std::uint32_t vtor_ = 0;
    std::uint32_t aircr_prigroup_ = 0;
    std::uint32_t scr_;
    std::uint32_t ccr_;
    std::uint32_t shcsr_;
};

}  // namespace sim
