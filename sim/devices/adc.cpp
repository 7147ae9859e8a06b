#include "sim/devices/adc.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "chip/register_map.h"

namespace sim {

using namespace lpc17xx;

namespace {
constexpr std::uint32_t kCrMask = AD0CR_SEL_MASK | (AD0CR_CLKDIV_MASK << AD0CR_CLKDIV_SHIFT) | AD0CR_BURST |
                                  AD0CR_PDN | AD0CR_START_MASK | AD0CR_EDGE;
constexpr PclkField kPclk{0, PCLKSEL0_ADC_SHIFT};
constexpr std::uint32_t kFlags = ADC_DR_DONE | ADC_DR_OVERRUN;

std::uint32_t clkdiv_plus_one(std::uint32_t cr) { return ((cr >> AD0CR_CLKDIV_SHIFT) & AD0CR_CLKDIV_MASK) + 1; }
}  // namespace

Adc::Adc(Engine& engine, Cpu& cpu, Syscon& syscon, Cpu::HaltFn halt, trace::Hub& hub)
    : RegisterBlock("ADC", LPC_ADC_BASE, chip::ADC_REGISTERS, Widths::word),
      engine_(engine),
      cpu_(cpu),
      syscon_(syscon),
      halt_(std::move(halt)),
      hub_(hub),
      timer_(engine, [this] { finish(); }),
      inten_(chip::reset_of(chip::ADC_REGISTERS, "AD0INTEN")) {
    // Burst mode is not modelled: only software-started single conversions.
    define(AD0CR).unimplemented(AD0CR_BURST, "BURST").read([this] { return cr_; }).write([this](std::uint32_t v) {
        write_cr(v);
    });
    define(AD0GDR).read([this] { return read_gdr(); });
    define(AD0DR).read([this](unsigned channel) { return read_dr(channel); });
    define(board::AD0INTEN).read([this] { return inten_; }).write([this](std::uint32_t v) {
        inten_ = v & AD0INTEN_MASK;
        update_irq();
    });
    define(board::AD0STAT).read([this] { return status(); });
    power_from(syscon_.pconp_word(), PCONP_PCADC);
    halt_with(halt_);
    check_every_row_defined();
    syscon_.on_power_change([this] {
        if (!powered()) timer_.cancel();
        update_irq();
    });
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

std::uint32_t Adc::read_dr(unsigned channel) {
    std::uint32_t& dr = dr_[channel];
    const std::uint32_t value = dr;
    dr &= ~kFlags;
    update_irq();
    return value;
}

std::uint32_t Adc::read_gdr() {
    const std::uint32_t value = gdr_;
    gdr_ &= ~kFlags;
    update_irq();
    return value;
}

std::uint32_t Adc::status() const {
    std::uint32_t value = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (dr_[ch] & ADC_DR_DONE) value |= 1u << ch;
        if (dr_[ch] & ADC_DR_OVERRUN) value |= 1u << (AD0STAT_OVERRUN_SHIFT + ch);
    }
    if (line_) value |= AD0STAT_ADINT;
    return value;
}

void Adc::write_cr(std::uint32_t value) {
    cr_ = value & kCrMask;
    gdr_ &= ~ADC_DR_DONE;  // any AD0CR write clears the global DONE
    update_irq();
    if (!(cr_ & AD0CR_PDN)) {
        timer_.cancel();
        return;
    }
    if ((cr_ & AD0CR_START_MASK) == AD0CR_START_NOW) start();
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
