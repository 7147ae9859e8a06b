// The analog temperature sensor on AD0.0: 500 mV at 0 C and 10 mV per C, its
// output limited to its 3.3 V supply and ground. The temperature comes from a
// constant, a recorded trace or a function of virtual time; spans of 0 V
// (a shorted or disconnected sensor) can be forced on top of it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/devices/adc.h"
#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"
#include "sim/world/sensor_trace.h"

namespace sim {

class TemperatureSensor {
public:
    static constexpr double kVoltsAtZeroCelsius = 0.5;
    static constexpr double kVoltsPerCelsius = 0.010;
    static constexpr double kSupplyVolts = 3.3;

    // Degrees Celsius at a time in seconds since reset.
    using Profile = std::function<double(double seconds)>;

    // A conversion that reads a forced 0 V is reported to hub as a fault.
    TemperatureSensor(Engine& engine, trace::Hub& hub, double celsius = 20.0);

    static double volts_for(double celsius);

    void set_constant(double celsius);
    void set_trace(SensorTrace trace);
    void set_profile(Profile profile);
    // The output reads 0 V from from_ns up to (not including) until_ns.
    void force_zero(std::uint64_t from_ns, std::uint64_t until_ns);

    double celsius_at(Cycles when) const;
    double volts_at(Cycles when) const;
    // The source to give the ADC input; valid while the sensor lives.
    AnalogSource source() const;
    // Wires the sensor to an ADC input (AD0.0 on this board).
    void connect(Adc& adc, int channel = 0);
    // The next conversion of the connected input is overrun.
    void inject_overrun();
    // From now on, until switched off: the output reads 0 V; every
    // conversion of the connected input is overrun.
    void set_zero(bool on) { zero_ = on; }
    void set_overrun(bool on) { overrun_ = on; }
    // Supplied from the board's 3.3 V for as long as the board is.
    trace::PowerMode power_mode() const { return trace::PowerMode::powered; }

private:
    struct Span {
        std::uint64_t from_ns;
        std::uint64_t until_ns;
    };

    bool forced_zero(std::uint64_t ns) const;

    Engine& engine_;
    trace::Hub& hub_;
    Adc* adc_ = nullptr;
    int channel_ = 0;
    Profile profile_;
    std::vector<Span> zero_spans_;
    bool zero_ = false;
    bool overrun_ = false;
};

}  // namespace sim
