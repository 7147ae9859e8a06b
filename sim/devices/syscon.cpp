#include "sim/devices/syscon.h"

#include <cstdio>

#include "chip/lpc17xx_syscon.h"

namespace sim {

using namespace lpc17xx;

namespace {
template <typename R>
constexpr std::uint32_t off(R r) {
    return r.address - LPC_SC_BASE;
}

constexpr std::uint32_t kFlashcfg = off(FLASHCFG), kPll0con = off(PLL0CON), kPll0cfg = off(PLL0CFG),
                        kPll0stat = off(PLL0STAT), kPll0feed = off(PLL0FEED), kPconp = off(PCONP),
                        kCclkcfg = off(CCLKCFG), kUsbclkcfg = off(USBCLKCFG), kClksrcsel = off(CLKSRCSEL),
                        kScs = off(SCS), kPclksel0 = off(PCLKSEL0), kPclksel1 = off(PCLKSEL1),
                        kClkoutcfg = off(CLKOUTCFG);

constexpr std::uint32_t kPll0ConMask = PLL0CON_PLLE0 | PLL0CON_PLLC0;
constexpr std::uint32_t kPll0CfgMask = PLL0CFG_MSEL_MASK | (PLL0CFG_NSEL_MASK << PLL0CFG_NSEL_SHIFT);
constexpr std::uint32_t kScsWritable = SCS_OSCRANGE | SCS_OSCEN;

std::uint32_t msel_m(std::uint32_t cfg) { return (cfg & PLL0CFG_MSEL_MASK) + 1; }
std::uint32_t nsel_n(std::uint32_t cfg) { return ((cfg >> PLL0CFG_NSEL_SHIFT) & PLL0CFG_NSEL_MASK) + 1; }

std::string mhz(std::uint64_t hz) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f MHz", static_cast<double>(hz) / 1e6);
    return buf;
}
}  // namespace

Syscon::Syscon(Engine& engine, Cpu::HaltFn halt)
    : engine_(engine),
      halt_(std::move(halt)),
      osc_timer_(engine, [this] { on_oscillator_stable(); }),
      lock_timer_(engine, [this] { on_lock(); }),
      cclk_hz_(IRC_HZ) {
    engine_.set_core_clock(cclk_hz_);
}

std::string Syscon::register_name(std::uint32_t offset) const {
    switch (offset) {
        case kFlashcfg: return "FLASHCFG";
        case kPll0con: return "PLL0CON";
        case kPll0cfg: return "PLL0CFG";
        case kPll0stat: return "PLL0STAT";
        case kPll0feed: return "PLL0FEED";
        case kPconp: return "PCONP";
        case kCclkcfg: return "CCLKCFG";
        case kUsbclkcfg: return "USBCLKCFG";
        case kClksrcsel: return "CLKSRCSEL";
        case kScs: return "SCS";
        case kPclksel0: return "PCLKSEL0";
        case kPclksel1: return "PCLKSEL1";
        case kClkoutcfg: return "CLKOUTCFG";
        default: return {};
    }
}

AccessStatus Syscon::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (width != 4) return AccessStatus::bad_width;
    if (offset != kPll0feed) feed_started_ = false;
    switch (offset) {
        case kFlashcfg: value = flashcfg_; break;
        case kPll0con: value = pll0con_written_; break;
        case kPll0cfg: value = pll0cfg_written_; break;
        case kPll0stat:
            value = cfg_ | ((con_ & PLL0CON_PLLE0) ? PLL0STAT_PLLE0_STAT : 0) |
                    (pll0_connected() ? PLL0STAT_PLLC0_STAT : 0) | (locked_ ? PLL0STAT_PLOCK0 : 0);
            break;
        case kPll0feed: return AccessStatus::write_only;
        case kPconp: value = pconp_; break;
        case kCclkcfg: value = cclkcfg_; break;
        case kUsbclkcfg: value = usbclkcfg_; break;
        case kClksrcsel: value = clksrcsel_; break;
        case kScs: value = scs_ | (osc_stable_ ? SCS_OSCSTAT : 0); break;
        case kPclksel0: value = pclksel_[0]; break;
        case kPclksel1: value = pclksel_[1]; break;
        case kClkoutcfg: value = clkoutcfg_; break;
        default: return AccessStatus::unmapped;
    }
    return AccessStatus::ok;
}

AccessStatus Syscon::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (width != 4) return AccessStatus::bad_width;
    if (offset != kPll0feed) feed_started_ = false;
    switch (offset) {
        case kFlashcfg:
            if ((value & FLASHCFG_RESERVED_MASK) != (kFlashcfgReset & FLASHCFG_RESERVED_MASK)) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "FLASHCFG written with 0x%08X: bits 11:0 must keep their value 0x%03X",
                              value, kFlashcfgReset & FLASHCFG_RESERVED_MASK);
                halt_(buf);
                return AccessStatus::ok;
            }
            flashcfg_ = (value & FLASHCFG_FLASHTIM_MASK) | (kFlashcfgReset & FLASHCFG_RESERVED_MASK);
            break;
        case kPll0con: pll0con_written_ = value & kPll0ConMask; break;
        case kPll0cfg: pll0cfg_written_ = value & kPll0CfgMask; break;
        case kPll0stat: return AccessStatus::read_only;
        case kPll0feed:
            if (feed_started_ && value == PLL0FEED_SECOND) {
                feed_started_ = false;
                feed();
            } else {
                feed_started_ = value == PLL0FEED_FIRST;
            }
            break;
        case kPconp:
            if (value != pconp_) {
                pconp_ = value;
                for (auto& fn : power_listeners_) fn();
            }
            break;
        case kCclkcfg:
            cclkcfg_ = value & CCLKCFG_CCLKSEL_MASK;
            update_clock();
            break;
        case kUsbclkcfg: usbclkcfg_ = value & USBCLKCFG_MASK; break;
        case kClksrcsel:
            if (pll0_connected()) {
                halt_("CLKSRCSEL changed while PLL0 is connected");
                return AccessStatus::ok;
            }
            clksrcsel_ = value & CLKSRCSEL_MASK;
            restart_lock();
            update_clock();
            break;
        case kScs: {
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
            break;
        }
        case kPclksel0: pclksel_[0] = value; break;
        case kPclksel1: pclksel_[1] = value; break;
        case kClkoutcfg: clkoutcfg_ = value & CLKOUTCFG_MASK; break;
        default: return AccessStatus::unmapped;
    }
    return AccessStatus::ok;
}

bool Syscon::pll0_connected() const {
    return (con_ & PLL0CON_PLLE0) && (con_ & PLL0CON_PLLC0) && locked_;
}

std::uint32_t Syscon::pclk_divider(PclkField field) const {
    switch ((pclksel_[field.reg] >> field.shift) & PCLKSEL_MASK) {
        case PCLKSEL_CCLK_DIV_1: return 1;
        case PCLKSEL_CCLK_DIV_2: return 2;
        case PCLKSEL_CCLK_DIV_8: return 8;
        default: return 4;
    }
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
    engine_.set_core_clock(cclk_hz_);
}

}  // namespace sim
