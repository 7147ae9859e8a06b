/*
 * Models a down counter without ticking it: the code keeps the cycle of the next zero crossing and
 * works out the current value from the distance to it. One engine timer stands at that cycle; when
 * it fires, the flag is set, the exception may pend and the next crossing is scheduled. While the
 * counter is not counting, a saved value stands in for the crossing.
 */
#include "sim/devices/systick.h"

namespace sim {

using namespace cm3;

SysTick::SysTick(Engine& engine, Cpu& cpu)
    : RegisterBlock("SysTick", lpc17xx::SysTick_BASE, chip::SYSTICK_REGISTERS, Widths::word),
      engine_(engine),
      cpu_(cpu),
      timer_(engine, [this] { on_zero(); }) {
    define(SYST_CSR).read([this] { return read_csr(); }).write([this](std::uint32_t v) { write_csr(v); });
    define(SYST_RVR).read([this] { return reload_; }).write([this](std::uint32_t v) { write_rvr(v); });
    define(SYST_CVR).read([this] { return current_value(); }).write([this](std::uint32_t) { write_cvr(); });
    define(board::SYST_CALIB).read([] { return kCalib; });
    check_every_row_defined();
}

std::uint32_t SysTick::current_value() const {
    if (!counting()) return stopped_value_;
    // Enabled but held at 0 by a zero reload, so there is no crossing to measure from.
    if (next_zero_ == kNever) return 0;
    return static_cast<std::uint32_t>(next_zero_ - engine_.now());
}

std::uint32_t SysTick::read_csr() {
    const std::uint32_t value = (enabled_ ? SYST_CSR_ENABLE : 0) | (tickint_ ? SYST_CSR_TICKINT : 0) |
                                (clock_source_core_ ? SYST_CSR_CLKSOURCE : 0) | (countflag_ ? SYST_CSR_COUNTFLAG : 0);
    countflag_ = false;
    return value;
}

void SysTick::write_csr(std::uint32_t value) {
    const bool was_counting = counting();
    // Taken before the flags change, because current_value() picks its source by counting().
    const std::uint32_t value_now = current_value();
    enabled_ = value & SYST_CSR_ENABLE;
    tickint_ = value & SYST_CSR_TICKINT;
    clock_source_core_ = value & SYST_CSR_CLKSOURCE;
    if (counting() && !was_counting) {
        if (value_now == 0)
            count_from_zero(engine_.now());
        else
            restart(engine_.now() + value_now);
    } else if (!counting() && was_counting) {
        stopped_value_ = value_now;
        timer_.cancel();
        next_zero_ = kNever;
    }
}

void SysTick::write_rvr(std::uint32_t value) {
    reload_ = value & SYST_RVR_MAX;
    // A running count keeps its scheduled zero and meets the new reload there; a counter held at 0
    // has none, so it starts here.
    if (counting() && next_zero_ == kNever) count_from_zero(engine_.now());
}

// Any write clears the counter and COUNTFLAG.
void SysTick::write_cvr() {
    countflag_ = false;
    stopped_value_ = 0;
    if (counting()) count_from_zero(engine_.now());
}

void SysTick::restart(Cycles first_zero) {
    next_zero_ = first_zero;
    timer_.at(next_zero_);
}

// From 0 the counter loads the reload value on the next clock; a reload of 0
// holds it at 0, with no further zero crossing.
void SysTick::count_from_zero(Cycles zero) {
    if (reload_ == 0) {
        timer_.cancel();
        next_zero_ = kNever;
        return;
    }
    // With a reload of 9, a zero at cycle 100 puts the next at 110, and cycle 101 reads 9.
    restart(zero + period());
}

void SysTick::on_zero() {
    ++wraps_;
    countflag_ = true;
    if (tickint_) cpu_.set_pending(EXC_SYSTICK);
    // Counts from the scheduled zero, not from the engine's present time, so the period cannot
    // drift.
    count_from_zero(next_zero_);
}

void SysTick::absorb(std::uint64_t k) {
    if (k == 0 || !interrupting()) return;
    wraps_ += k;
    countflag_ = true;
    restart(next_zero_ + k * period());
}

}  // namespace sim
