// The console of the first three simulated minutes, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "buoy_run.h"
#include "buoy_texts.h"

namespace buoytest {
namespace {

struct ReadingCase {
    const char* name;
    double celsius;
    const char* shown;  // the reading the conversion gives, to two decimals
};

class ConsoleText : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ConsoleText, FirstThreeMinutes) {
    const ReadingCase& c = GetParam();
    sim::BuoyConfig config;
    config.temperature_c = c.celsius;
    BuoyRun run(config);
    ASSERT_TRUE(run.run_until_ns(180 * kSecond));

    // Samples at 0, 59.4, 118.8 and 178.2 s; the last cycle is still under way.
    std::string expected = crlf(kOnline) + crlf(kStarting);
    for (int i = 0; i < 3; ++i) expected += crlf(leido(c.shown)) + crlf(recibido(c.shown)) + crlf(enviado(c.shown));
    expected += crlf(leido(c.shown)) + crlf(recibido(c.shown));
    EXPECT_EQ(run.console_bytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Readings, ConsoleText,
                         ::testing::Values(ReadingCase{"Raw1000", 30.6, "30.59"},
                                           ReadingCase{"JustBelowZero", -0.02, "-0.04"},
                                           ReadingCase{"FullScale", 280.0, "280.00"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace buoytest
