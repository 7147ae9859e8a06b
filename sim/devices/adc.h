// LPC17xx 12-bit A/D converter: software-started single conversions of
// 65 converter clocks, with DONE and OVERRUN as the chip reports them.
#pragma once

#include <array>
#include <cstdint>

#include "sim/bus/register_block.h"
#include "sim/cpu/cpu.h"
#include "sim/devices/syscon.h"
#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

class Adc : public RegisterBlock {
public:
    static constexpr int kChannels = 8;

    // Conversions started and forced overruns are reported to hub.
    Adc(Engine& engine, Cpu& cpu, Syscon& syscon, Cpu::HaltFn halt, trace::Hub& hub);

    // The voltage on AD0.channel; an input without a source reads 0 V.
    void set_input(int channel, AnalogSource source);
    // The next result of the channel comes out with OVERRUN set.
    void force_overrun_next(int channel);

    bool converting() const { return timer_.armed(); }
    // Converter clock from PCLK_ADC and CLKDIV, in Hz.
    std::uint32_t converter_clock_hz() const;
    static std::uint32_t code_for(double volts);

private:
    bool powered() const;
    std::uint32_t read_dr(unsigned channel);
    std::uint32_t read_gdr();
    std::uint32_t status() const;
    void write_cr(std::uint32_t value);
    void start();
    void finish();
    void update_irq();

    Engine& engine_;
    Cpu& cpu_;
    Syscon& syscon_;
    Cpu::HaltFn halt_;
    trace::Hub& hub_;
    Timer timer_;
    std::array<AnalogSource, kChannels> inputs_{};
    std::array<bool, kChannels> force_overrun_{};
    std::array<std::uint32_t, kChannels> dr_{};
    std::uint32_t cr_ = 0;
    std::uint32_t gdr_ = 0;
    std::uint32_t inten_;
    int channel_ = 0;
    std::uint32_t sample_ = 0;
    bool line_ = false;
};

}  // namespace sim
