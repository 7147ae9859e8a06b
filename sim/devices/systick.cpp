#include "sim/devices/systick.h"

#include "chip/core_cm3.h"

namespace sim {

using namespace cm3;

namespace {
constexpr std::uint32_t kCsr = 0x0, kRvr = 0x4, kCvr = 0x8, kCalibOffset = 0xC;
}

SysTick::SysTick(Engine& engine, Cpu& cpu) : engine_(engine), cpu_(cpu), timer_(engine, [this] { on_zero(); }) {}

std::string SysTick::register_name(std::uint32_t offset) const {
    switch (offset) {
        case kCsr: return "CSR";
        case kRvr: return "RVR";
        case kCvr: return "CVR";
        case kCalibOffset: return "CALIB";
        default: return {};
    }
}

std::uint32_t SysTick::current_value() const {
    if (!counting()) return stopped_value_;
    if (next_zero_ == kNever) return 0;
    return static_cast<std::uint32_t>(next_zero_ - engine_.now());
}

AccessStatus SysTick::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (width != 4) return AccessStatus::bad_width;
    switch (offset) {
        case kCsr:
            value = (enabled_ ? SYST_CSR_ENABLE : 0) | (tickint_ ? SYST_CSR_TICKINT : 0) |
                    (clock_source_core_ ? SYST_CSR_CLKSOURCE : 0) | (countflag_ ? SYST_CSR_COUNTFLAG : 0);
            countflag_ = false;
            return AccessStatus::ok;
        case kRvr: value = reload_; return AccessStatus::ok;
        case kCvr: value = current_value(); return AccessStatus::ok;
        case kCalibOffset: value = kCalib; return AccessStatus::ok;
        default: return AccessStatus::unmapped;
    }
}

AccessStatus SysTick::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (width != 4) return AccessStatus::bad_width;
    switch (offset) {
        case kCsr: {
            const bool was_counting = counting();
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
            return AccessStatus::ok;
        }
        case kRvr:
            reload_ = value & SYST_RVR_MAX;
            if (counting() && next_zero_ == kNever) count_from_zero(engine_.now());
            return AccessStatus::ok;
        case kCvr:
            countflag_ = false;
            stopped_value_ = 0;
            if (counting()) count_from_zero(engine_.now());
            return AccessStatus::ok;
        case kCalibOffset: return AccessStatus::read_only;
        default: return AccessStatus::unmapped;
    }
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
    restart(zero + period());
}

void SysTick::on_zero() {
    ++wraps_;
    countflag_ = true;
    if (tickint_) cpu_.set_pending(EXC_SYSTICK);
    count_from_zero(next_zero_);
}

void SysTick::absorb(std::uint64_t k) {
    if (k == 0 || !interrupting()) return;
    wraps_ += k;
    countflag_ = true;
    restart(next_zero_ + k * period());
}

}  // namespace sim
