#include "sim/world/temperature_sensor.h"

#include <algorithm>
#include <memory>

namespace sim {

namespace {
constexpr double kNsPerSecond = 1e9;
}

TemperatureSensor::TemperatureSensor(Engine& engine, trace::Hub& hub, double celsius) : engine_(engine), hub_(hub) {
    set_constant(celsius);
}

double TemperatureSensor::volts_for(double celsius) {
    return std::clamp(kVoltsAtZeroCelsius + kVoltsPerCelsius * celsius, 0.0, kSupplyVolts);
}

void TemperatureSensor::set_constant(double celsius) {
    profile_ = [celsius](double) { return celsius; };
}

void TemperatureSensor::set_trace(SensorTrace trace) {
    auto shared = std::make_shared<const SensorTrace>(std::move(trace));
    profile_ = [shared](double seconds) { return shared->celsius_at(seconds); };
}

void TemperatureSensor::set_profile(Profile profile) { profile_ = std::move(profile); }

void TemperatureSensor::force_zero(std::uint64_t from_ns, std::uint64_t until_ns) {
    if (until_ns > from_ns) zero_spans_.push_back({from_ns, until_ns});
}

double TemperatureSensor::celsius_at(Cycles when) const {
    return profile_(static_cast<double>(engine_.to_ns(when)) / kNsPerSecond);
}

bool TemperatureSensor::forced_zero(std::uint64_t ns) const {
    if (zero_) return true;
    for (const Span& s : zero_spans_)
        if (ns >= s.from_ns && ns < s.until_ns) return true;
    return false;
}

double TemperatureSensor::volts_at(Cycles when) const {
    return forced_zero(engine_.to_ns(when)) ? 0.0 : volts_for(celsius_at(when));
}

AnalogSource TemperatureSensor::source() const {
    return [this](Cycles when) {
        if (overrun_ && adc_ != nullptr) adc_->force_overrun_next(channel_);
        if (!forced_zero(engine_.to_ns(when))) return volts_for(celsius_at(when));
        hub_.emit<trace::FaultInjected>(std::string_view("sensor at 0 V"));
        return 0.0;
    };
}

void TemperatureSensor::connect(Adc& adc, int channel) {
    adc_ = &adc;
    channel_ = channel;
    adc.set_input(channel, source());
}

void TemperatureSensor::inject_overrun() {
    if (adc_ != nullptr) adc_->force_overrun_next(channel_);
}

}  // namespace sim
