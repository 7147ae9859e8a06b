// One sample from raw count to millivolts, degrees, console line and queue.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chip/lpc17xx_adc.h"
#include "main.h"
#include "sampling_board.h"

namespace sampling_test {
namespace {

struct ConversionCase {
    std::uint32_t raw;
    const char* printed_voltage;
    const char* printed_temperature;
    const char* console;
};

// The conversion as the firmware must do it: the exact product in double,
// one rounding to float, then float steps.
float expected_voltage(std::uint32_t raw) { return static_cast<float>(static_cast<double>(raw) * 3300.0) / 4095.0f; }
float expected_temperature(float millivolts) { return (millivolts - 500.0f) / 10.0f; }

// Half a unit of the last printed digit.
double printed_tolerance(const std::string& printed) {
    const std::size_t point = printed.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(printed.size() - point - 1);
    return 0.5 * std::pow(10.0, -decimals);
}

// The middle of the raw code's voltage interval.
double volts_for_code(std::uint32_t raw) {
    return (static_cast<double>(raw) + 0.5) * lpc17xx::ADC_VREF_VOLTS / static_cast<double>(lpc17xx::ADC_FULL_SCALE);
}

class Conversion : public SamplingBoard, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, RawCountToMillivoltsDegreesLineAndReading) {
    const ConversionCase& c = GetParam();
    const double volts = volts_for_code(c.raw);
    board.peripherals().adc().set_input(0, [volts](sim::Cycles) { return volts; });
    start(Receiver::always);
    run_until_ns(start_ns() + 200e6);

    EXPECT_EQ(adc_result[SENSOR_TEMPERATURA][1], c.raw);
    const float mv = expected_voltage(c.raw);
    const float celsius = expected_temperature(mv);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(voltage), std::bit_cast<std::uint32_t>(mv)) << voltage;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(temperatura), std::bit_cast<std::uint32_t>(celsius)) << temperatura;
    EXPECT_NEAR(voltage, std::strtod(c.printed_voltage, nullptr), printed_tolerance(c.printed_voltage));
    EXPECT_NEAR(temperatura, std::strtod(c.printed_temperature, nullptr), printed_tolerance(c.printed_temperature));

    const auto samples = lines_starting("Leido");
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0].text, leido(c.console));

    if (c.raw == 0) {
        EXPECT_TRUE(received().empty()) << "a zero sample is never queued";
    } else {
        ASSERT_EQ(received().size(), 1u);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(received()[0].value), std::bit_cast<std::uint32_t>(celsius));
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, Conversion,
                         ::testing::Values(ConversionCase{0, "0.0", "-50.0", "-50.00"},
                                           ConversionCase{1, "0.80586082", "-49.919415", "-49.92"},
                                           // The float steps give other bits than double ones.
                                           ConversionCase{8, "6.4468865", "-49.355309", "-49.36"},
                                           ConversionCase{620, "499.63370", "-0.036630251", "-0.04"},
                                           ConversionCase{1000, "805.86078", "30.586079", "30.59"},
                                           ConversionCase{1241, "1000.0732", "50.007324", "50.01"},
                                           ConversionCase{4095, "3300.0", "280.0", "280.00"}),
                         [](const ::testing::TestParamInfo<ConversionCase>& p) {
                             return "raw_" + std::to_string(p.param.raw);
                         });

}  // namespace
}  // namespace sampling_test
