#include "sim/world/temperature_sensor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

constexpr std::uint32_t kClockHz = 100'000'000;

struct VoltsCase {
    double celsius;
    double volts;
};

class SensorVolts : public ::testing::TestWithParam<VoltsCase> {};

TEST_P(SensorVolts, FiveHundredMillivoltsAtZeroAndTenPerDegree) {
    EXPECT_NEAR(sim::TemperatureSensor::volts_for(GetParam().celsius), GetParam().volts, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Range, SensorVolts,
                         ::testing::Values(VoltsCase{0.0, 0.5}, VoltsCase{20.0, 0.7}, VoltsCase{-50.0, 0.0},
                                           VoltsCase{280.0, 3.3}, VoltsCase{24.5, 0.745},
                                           // The output cannot leave its supply and ground.
                                           VoltsCase{-80.0, 0.0}, VoltsCase{400.0, 3.3}));

TEST(TemperatureSensor, SourceFollowsConstantProfileAndTrace) {
    sim::Engine engine(kClockHz);
    sim::trace::Hub hub(engine);
    sim::TemperatureSensor sensor(engine, hub, 25.0);
    const sim::AnalogSource source = sensor.source();
    EXPECT_NEAR(source(engine.now()), 0.75, 1e-12);

    sensor.set_profile([](double seconds) { return seconds; });
    EXPECT_NEAR(source(engine.at_ns(30'000'000'000)), 0.8, 1e-12);

    std::istringstream csv("time_s,temperature_c\n0,10\n100,20\n");
    sensor.set_trace(sim::SensorTrace::parse(csv, "t.csv"));
    EXPECT_NEAR(sensor.celsius_at(engine.at_ns(50'000'000'000)), 15.0, 1e-12);
}

TEST(TemperatureSensor, ForcedZeroSpanReadsZeroVoltsOnlyInside) {
    sim::Engine engine(kClockHz);
    sim::trace::Hub hub(engine);
    sim::TemperatureSensor sensor(engine, hub, 20.0);
    sensor.force_zero(1'000'000, 2'000'000);
    EXPECT_NEAR(sensor.volts_at(engine.at_ns(999'990)), 0.7, 1e-12);
    EXPECT_EQ(sensor.volts_at(engine.at_ns(1'000'000)), 0.0);
    EXPECT_EQ(sensor.volts_at(engine.at_ns(1'999'990)), 0.0);
    EXPECT_NEAR(sensor.volts_at(engine.at_ns(2'000'000)), 0.7, 1e-12);
}

}  // namespace
