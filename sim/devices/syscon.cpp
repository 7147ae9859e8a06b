#include "sim/devices/syscon.h"

#include <cstdio>

#include "chip/lpc17xx_syscon.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kPll0ConMask = PLL0CON_PLLE0 | PLL0CON_PLLC0;
constexpr std::uint32_t kPll0CfgMask = PLL0CFG_MSEL_MASK | (PLL0CFG_NSEL_MASK << PLL0CFG_NSEL_SHIFT);
constexpr std::uint32_t kScsWritable = SCS_OSCRANGE | SCS_OSCEN;
constexpr std::uint32_t kFeedOffset = PLL0FEED.address - LPC_SC_BASE;

std::uint32_t msel_m(std::uint32_t cfg) { return (cfg & PLL0CFG_MSEL_MASK) + 1; }
std::uint32_t nsel_n(std::uint32_t cfg) { return ((cfg >> PLL0CFG_NSEL_SHIFT) & PLL0CFG_NSEL_MASK) + 1; }

std::string mhz(std::uint64_t hz) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f MHz", static_cast<double>(hz) / 1e6);
    return buf;
}
}  // namespace

Syscon::Syscon(Engine& engine, Cpu::HaltFn halt)
    : RegisterBlock("SYSCON", LPC_SC_BASE, chip::SYSCON_REGISTERS, Widths::word),
      engine_(engine),
      halt_(std::move(halt)),
      osc_timer_(engine, [this] { on_oscillator_stable(); }),
      lock_timer_(engine, [this] { on_lock(); }),
      cclk_hz_(IRC_HZ) {
    halt_with(halt_);
    define_registers();
    engine_.set_core_clock(cclk_hz_);
}

void Syscon::define_registers() {
    // Bits 11:0 are not the model's to change.
    define(FLASHCFG).unimplemented(FLASHCFG_RESERVED_MASK).read([this] { return flashcfg_; }).write([this](std::uint32_t v) {
        flashcfg_ = (v & FLASHCFG_FLASHTIM_MASK) | (kFlashcfgReset & FLASHCFG_RESERVED_MASK);
    });
    define(PLL0CON).read([this] { return pll0con_written_; }).write([this](std::uint32_t v) {
        pll0con_written_ = v & kPll0ConMask;
    });
    define(PLL0CFG).read([this] { return pll0cfg_written_; }).write([this](std::uint32_t v) {
        pll0cfg_written_ = v & kPll0CfgMask;
    });
    define(PLL0STAT).read([this] { return pll0stat(); });
    define(PLL0FEED).write([this](std::uint32_t v) { write_feed(v); });
    define(PCONP).read([this] { return pconp_; }).write([this](std::uint32_t v) {
        if (v == pconp_) return;
        pconp_ = v;
        for (auto& fn : power_listeners_) fn();
    });
    define(CCLKCFG).read([this] { return cclkcfg_; }).write([this](std::uint32_t v) {
        cclkcfg_ = v & CCLKCFG_CCLKSEL_MASK;
        update_clock();
    });
    define(USBCLKCFG).read([this] { return usbclkcfg_; }).write([this](std::uint32_t v) { usbclkcfg_ = v & USBCLKCFG_MASK; });
    define(CLKSRCSEL).read([this] { return clksrcsel_; }).write([this](std::uint32_t v) { write_clksrcsel(v); });
    define(SCS).read([this] { return scs_ | (osc_stable_ ? SCS_OSCSTAT : 0); }).write([this](std::uint32_t v) {
        write_scs(v);
    });
    define(PCLKSEL0).read([this] { return pclksel_[0]; }).write([this](std::uint32_t v) {
        pclksel_[0] = v;
        ++clock_generation_;
    });
    define(PCLKSEL1).read([this] { return pclksel_[1]; }).write([this](std::uint32_t v) {
        pclksel_[1] = v;
        ++clock_generation_;
    });
    define(CLKOUTCFG).read([this] { return clkoutcfg_; }).write([this](std::uint32_t v) { clkoutcfg_ = v & CLKOUTCFG_MASK; });
    // Any other access between the two feed writes breaks the sequence.
    on_access([this](std::uint32_t offset) {
        if (offset != kFeedOffset) feed_started_ = false;
    });
    check_every_row_defined();
}

std::uint32_t Syscon::pll0stat() const {
    return cfg_ | ((con_ & PLL0CON_PLLE0) ? PLL0STAT_PLLE0_STAT : 0) | (pll0_connected() ? PLL0STAT_PLLC0_STAT : 0) |
           (locked_ ? PLL0STAT_PLOCK0 : 0);
}

void Syscon::write_feed(std::uint32_t value) {
    if (feed_started_ && value == PLL0FEED_SECOND) {
        feed_started_ = false;
        feed();
    } else {
        feed_started_ = value == PLL0FEED_FIRST;
    }
}

void Syscon::write_clksrcsel(std::uint32_t value) {
    if (pll0_connected()) {
        halt_("CLKSRCSEL changed while PLL0 is connected");
        return;
    }
    clksrcsel_ = value & CLKSRCSEL_MASK;
    restart_lock();
    update_clock();
}

void Syscon::write_scs(std::uint32_t value) {
    const bool was_on = (scs_ & SCS_OSCEN) != 0;
    scs_ = value & kScsWritable;
    const bool on = (scs_ & SCS_OSCEN) != 0;
    if (on && !was_on) {
        osc_timer_.at_ns(engine_.now_ns() + kOscStartupNs);
    } else if (!on && was_on) {
        osc_timer_.cancel();
        osc_stable_ = false;
        restart_lock();
        update_clock();
    }
}

bool Syscon::pll0_connected() const {
    return (con_ & PLL0CON_PLLE0) && (con_ & PLL0CON_PLLC0) && locked_;
}

std::uint32_t Syscon::pll_input_hz() const {
    switch (clksrcsel_) {
        case CLKSRCSEL_IRC: return IRC_HZ;
        case CLKSRCSEL_MAIN_OSC: return osc_stable_ ? kMainOscHz : 0;
        case CLKSRCSEL_RTC: return RTC_OSC_HZ;
        default: return 0;
    }
}

std::uint64_t Syscon::fcco_hz(std::uint32_t cfg) const {
    return 2ull * msel_m(cfg) * pll_input_hz() / nsel_n(cfg);
}

bool Syscon::config_valid(std::uint32_t cfg) const {
    const std::uint64_t f = fcco_hz(cfg);
    return msel_m(cfg) >= PLL0_M_MIN && msel_m(cfg) <= PLL0_M_MAX && nsel_n(cfg) <= PLL0_N_MAX &&
           f >= PLL0_FCCO_MIN_HZ && f <= PLL0_FCCO_MAX_HZ;
}

void Syscon::feed() {
    const bool cfg_changed = pll0cfg_written_ != cfg_;
    const bool enable_changed = ((pll0con_written_ ^ con_) & PLL0CON_PLLE0) != 0;
    con_ = pll0con_written_;
    cfg_ = pll0cfg_written_;
    if (cfg_changed || enable_changed) restart_lock();
    update_clock();
}

void Syscon::restart_lock() {
    locked_ = false;
    lock_timer_.cancel();
    if ((con_ & PLL0CON_PLLE0) && config_valid(cfg_)) {
        lock_timer_.at_ns(engine_.now_ns() + kPllLockNs);
    }
}

void Syscon::on_oscillator_stable() {
    osc_stable_ = true;
    update_clock();
}

void Syscon::on_lock() {
    locked_ = true;
    update_clock();
}

void Syscon::update_clock() {
    const std::uint64_t source = pll0_connected() ? fcco_hz(cfg_) : pll_input_hz();
    if (source == 0) {
        halt_("the core clock stopped: CLKSRCSEL selects a clock that does not run");
        return;
    }
    const std::uint64_t hz = source / (cclkcfg_ + 1);
    if (hz > CCLK_MAX_HZ) {
        halt_("core clock of " + mhz(hz) + " exceeds the chip's maximum of " + mhz(CCLK_MAX_HZ));
        return;
    }
    if (hz == cclk_hz_) return;
    cclk_hz_ = static_cast<std::uint32_t>(hz);
    ++clock_generation_;
    engine_.set_core_clock(cclk_hz_);
}

}  // namespace sim
