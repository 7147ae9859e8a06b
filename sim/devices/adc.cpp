#include "sim/devices/adc.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "chip/lpc17xx_adc.h"
#include "chip/lpc17xx_syscon.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kCr = AD0CR.address - LPC_ADC_BASE, kGdr = AD0GDR.address - LPC_ADC_BASE,
                        kInten = AD0INTEN.address - LPC_ADC_BASE, kStat = AD0STAT.address - LPC_ADC_BASE,
                        kDr0 = ADC_DR_OFFSET, kDrEnd = ADC_DR_OFFSET + ADC_DR_STRIDE * ADC_CHANNELS;
constexpr std::uint32_t kCrMask = AD0CR_SEL_MASK | (AD0CR_CLKDIV_MASK << AD0CR_CLKDIV_SHIFT) | AD0CR_BURST |
                                  AD0CR_PDN | AD0CR_START_MASK | AD0CR_EDGE;
constexpr PclkField kPclk{0, PCLKSEL0_ADC_SHIFT};
constexpr std::uint32_t kFlags = ADC_DR_DONE | ADC_DR_OVERRUN;

std::uint32_t clkdiv_plus_one(std::uint32_t cr) { return ((cr >> AD0CR_CLKDIV_SHIFT) & AD0CR_CLKDIV_MASK) + 1; }
}  // namespace

Adc::Adc(Engine& engine, Cpu& cpu, Syscon& syscon, Cpu::HaltFn halt, trace::Hub& hub)
    : engine_(engine),
      cpu_(cpu),
      syscon_(syscon),
      halt_(std::move(halt)),
      hub_(hub),
      timer_(engine, [this] { finish(); }),
      inten_(AD0INTEN_ADGINTEN) {
    syscon_.on_power_change([this] {
        if (!powered()) timer_.cancel();
        update_irq();
    });
}

std::string Adc::register_name(std::uint32_t offset) const {
    if (offset >= kDr0 && offset < kDrEnd && offset % ADC_DR_STRIDE == 0)
        return "AD0DR" + std::to_string((offset - kDr0) / ADC_DR_STRIDE);
    switch (offset) {
        case kCr: return "AD0CR";
        case kGdr: return "AD0GDR";
        case kInten: return "AD0INTEN";
        case kStat: return "AD0STAT";
        default: return {};
    }
}

bool Adc::has_register(std::uint32_t offset) {
    if (offset >= kDr0 && offset < kDrEnd) return offset % ADC_DR_STRIDE == 0;
    return offset == kCr || offset == kGdr || offset == kInten || offset == kStat;
}

bool Adc::powered() const { return syscon_.powered(PCONP_PCADC); }

std::uint32_t Adc::converter_clock_hz() const { return syscon_.pclk_hz(kPclk) / clkdiv_plus_one(cr_); }

std::uint32_t Adc::code_for(double volts) {
    const double code = std::floor(volts / ADC_VREF_VOLTS * ADC_FULL_SCALE);
    if (!(code > 0)) return 0;
    if (code >= ADC_FULL_SCALE - 1) return ADC_FULL_SCALE - 1;
    return static_cast<std::uint32_t>(code);
}

void Adc::set_input(int channel, AnalogSource source) { inputs_.at(static_cast<std::size_t>(channel)) = std::move(source); }

void Adc::force_overrun_next(int channel) { force_overrun_.at(static_cast<std::size_t>(channel)) = true; }

AccessStatus Adc::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    if (!has_register(offset)) return AccessStatus::unmapped;
    if (width != 4) return AccessStatus::bad_width;
    value = 0;
    if (!powered()) return AccessStatus::ok;
    if (offset >= kDr0 && offset < kDrEnd) {
        std::uint32_t& dr = dr_[(offset - kDr0) / ADC_DR_STRIDE];
        value = dr;
        dr &= ~kFlags;
        update_irq();
        return AccessStatus::ok;
    }
    switch (offset) {
        case kCr: value = cr_; break;
        case kGdr:
            value = gdr_;
            gdr_ &= ~kFlags;
            update_irq();
            break;
        case kInten: value = inten_; break;
        case kStat:
            for (int ch = 0; ch < kChannels; ++ch) {
                if (dr_[ch] & ADC_DR_DONE) value |= 1u << ch;
                if (dr_[ch] & ADC_DR_OVERRUN) value |= 1u << (AD0STAT_OVERRUN_SHIFT + ch);
            }
            if (line_) value |= AD0STAT_ADINT;
            break;
        default: return AccessStatus::unmapped;
    }
    return AccessStatus::ok;
}

AccessStatus Adc::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    if (!has_register(offset)) return AccessStatus::unmapped;
    if (width != 4) return AccessStatus::bad_width;
    if (offset != kCr && offset != kInten) return AccessStatus::read_only;
    if (!powered()) return AccessStatus::ok;
    if (offset == kInten) {
        inten_ = value & AD0INTEN_MASK;
        update_irq();
        return AccessStatus::ok;
    }
    cr_ = value & kCrMask;
    gdr_ &= ~ADC_DR_DONE;  // any AD0CR write clears the global DONE
    update_irq();
    if (!(cr_ & AD0CR_PDN)) {
        timer_.cancel();
        return AccessStatus::ok;
    }
    if ((cr_ & AD0CR_START_MASK) == AD0CR_START_NOW && !(cr_ & AD0CR_BURST)) start();
    return AccessStatus::ok;
}

void Adc::start() {
    const std::uint32_t sel = cr_ & AD0CR_SEL_MASK;
    if (sel == 0) return;
    const std::uint32_t clock = converter_clock_hz();
    if (clock > ADC_MAX_CLOCK_HZ) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "ADC converter clock %.3f MHz exceeds 13 MHz (AD0CR 0x%08X): the result would be unreliable",
                      clock / 1e6, cr_);
        halt_(buf);
        return;
    }
    channel_ = std::countr_zero(sel);
    hub_.emit<trace::AdcConversion>(channel_);
    const AnalogSource& src = inputs_[static_cast<std::size_t>(channel_)];
    sample_ = code_for(src ? src(engine_.now()) : 0.0);
    const Cycles duration =
        Cycles{ADC_CONVERSION_CLOCKS} * clkdiv_plus_one(cr_) * syscon_.pclk_divider(kPclk);
    timer_.after(duration);
}

void Adc::finish() {
    const auto ch = static_cast<std::size_t>(channel_);
    const bool forced = force_overrun_[ch];
    force_overrun_[ch] = false;
    if (forced) hub_.emit<trace::FaultInjected>(std::string_view("adc overrun"));
    const std::uint32_t result = sample_ << ADC_DR_RESULT_SHIFT;
    const bool dr_overrun = forced || (dr_[ch] & ADC_DR_DONE);
    const bool gdr_overrun = forced || (gdr_ & ADC_DR_DONE);
    dr_[ch] = result | ADC_DR_DONE | (dr_overrun ? ADC_DR_OVERRUN : 0);
    gdr_ = result | (static_cast<std::uint32_t>(channel_) << ADC_GDR_CHN_SHIFT) | ADC_DR_DONE |
           (gdr_overrun ? ADC_DR_OVERRUN : 0);
    update_irq();
}

void Adc::update_irq() {
    bool asserted = (inten_ & AD0INTEN_ADGINTEN) && (gdr_ & ADC_DR_DONE);
    for (int ch = 0; ch < kChannels; ++ch) {
        if (((inten_ >> ch) & 1) && (dr_[ch] & ADC_DR_DONE)) asserted = true;
    }
    asserted = asserted && powered();
    if (asserted == line_) return;
    line_ = asserted;
    cpu_.set_irq_line(ADC_IRQn, asserted);
}

}  // namespace sim
