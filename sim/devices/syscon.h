// LPC17xx system control: oscillator, clock source, PLL0, CPU and
// peripheral clock dividers, peripheral power, flash accelerator timing.
// The core clock follows the settings and is handed to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "chip/register_map.h"
#include "sim/bus/register_block.h"
#include "sim/cpu/cpu.h"
#include "sim/engine/engine.h"

namespace sim {

// A peripheral's two-bit field in PCLKSEL0 or PCLKSEL1.
struct PclkField {
    int reg;  // 0 or 1
    std::uint32_t shift;
};

class Syscon : public RegisterBlock {
public:
    static constexpr std::uint32_t kMainOscHz = 12'000'000;
    static constexpr std::uint64_t kOscStartupNs = 1'000'000;
    static constexpr std::uint64_t kPllLockNs = 100'000;
    static constexpr std::uint32_t kPconpReset = chip::reset_of(chip::SYSCON_REGISTERS, "PCONP");
    static constexpr std::uint32_t kFlashcfgReset = chip::reset_of(chip::SYSCON_REGISTERS, "FLASHCFG");

    Syscon(Engine& engine, Cpu::HaltFn halt);

    std::uint32_t core_clock_hz() const { return cclk_hz_; }
    // The PLL0 oscillator frequency when PLL0 runs locked, else 0.
    std::uint64_t pll0_fcco_hz() const { return locked_ ? fcco_hz(cfg_) : 0; }
    bool pll0_locked() const { return locked_; }
    bool pll0_connected() const;
    bool oscillator_stable() const { return osc_stable_; }

    std::uint32_t pconp() const { return pconp_; }
    // PCONP itself, for the models whose registers follow their power bit.
    const std::uint32_t& pconp_word() const { return pconp_; }
    bool powered(std::uint32_t pconp_bit) const { return (pconp_ & pconp_bit) != 0; }
    // Called after every change of PCONP.
    void on_power_change(std::function<void()> fn) { power_listeners_.push_back(std::move(fn)); }
    // Divider of the core clock for a peripheral: 4, 1, 2 or 8.
    std::uint32_t pclk_divider(PclkField field) const {
        return lpc17xx::pclksel_divider(pclksel_[field.reg] >> field.shift);
    }
    std::uint32_t pclk_hz(PclkField field) const { return cclk_hz_ / pclk_divider(field); }
    // Changes with every change of a peripheral clock (PCLKSEL or the core clock).
    std::uint64_t clock_generation() const { return clock_generation_; }

private:
    void define_registers();
    void write_clksrcsel(std::uint32_t value);
    void write_scs(std::uint32_t value);
    void write_feed(std::uint32_t value);
    std::uint32_t pll0stat() const;
    std::uint32_t pll_input_hz() const;
    std::uint64_t fcco_hz(std::uint32_t cfg) const;
    bool config_valid(std::uint32_t cfg) const;
    void feed();
    void restart_lock();
    void on_oscillator_stable();
    void on_lock();
    void update_clock();

    Engine& engine_;
    Cpu::HaltFn halt_;
    // Start-up and lock times are set in ns, so they hold across clock changes.
    Timer osc_timer_;
    Timer lock_timer_;

    std::uint32_t scs_ = 0;
    bool osc_stable_ = false;
    std::uint32_t clksrcsel_ = 0;
    std::uint32_t pll0con_written_ = 0;
    std::uint32_t pll0cfg_written_ = 0;
    std::uint32_t con_ = 0;  // in effect since the last feed
    std::uint32_t cfg_ = 0;
    bool locked_ = false;
    bool feed_started_ = false;
    std::uint32_t cclkcfg_ = 0;
    std::uint32_t pclksel_[2] = {0, 0};
    std::uint32_t pconp_ = kPconpReset;
    std::uint32_t usbclkcfg_ = 0;
    std::uint32_t clkoutcfg_ = 0;
    std::uint32_t flashcfg_ = kFlashcfgReset;
    std::uint32_t cclk_hz_;
    std::uint64_t clock_generation_ = 0;
    std::vector<std::function<void()>> power_listeners_;
};

}  // namespace sim
