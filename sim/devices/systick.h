// SysTick: 24-bit down counter at the core clock. The counter reaches 0 every
// reload + 1 cycles; each time COUNTFLAG is set and, with TICKINT, the SysTick
// exception pends. A reload of 0 stops it at 0.
#pragma once

#include "chip/register_map.h"
#include "sim/bus/register_block.h"
#include "sim/cpu/cpu.h"
#include "sim/engine/engine.h"

namespace sim {

class SysTick : public RegisterBlock {
public:
    static constexpr std::uint32_t kCalib = chip::reset_of(chip::SYSTICK_REGISTERS, "CALIB");  // 10 ms at 100 MHz

    SysTick(Engine& engine, Cpu& cpu);

    bool counting() const { return enabled_ && clock_source_core_; }
    bool interrupting() const { return counting() && tickint_ && next_zero_ != kNever; }
    Cycles period() const { return Cycles{reload_} + 1; }
    Cycles next_zero() const { return next_zero_; }
    std::uint32_t current_value() const;
    std::uint64_t wraps() const { return wraps_; }
    const Timer& timer() const { return timer_; }

    // Lets k zeros pass without pending the exception, as a tickless idle
    // does; COUNTFLAG is set if any passed.
    void absorb(std::uint64_t k);

private:
    std::uint32_t read_csr();
    void write_csr(std::uint32_t value);
    void write_rvr(std::uint32_t value);
    void write_cvr();
    void on_zero();
    void restart(Cycles first_zero);
    void count_from_zero(Cycles zero);

    Engine& engine_;
    Cpu& cpu_;
    Timer timer_;
    bool enabled_ = false;
    bool tickint_ = false;
    bool clock_source_core_ = false;
    bool countflag_ = false;
    std::uint32_t reload_ = 0;
    std::uint32_t stopped_value_ = 0;
    Cycles next_zero_ = kNever;
    std::uint64_t wraps_ = 0;
};

}  // namespace sim
