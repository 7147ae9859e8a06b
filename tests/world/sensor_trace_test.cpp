#include "sim/world/sensor_trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

namespace {

sim::SensorTrace parse(const std::string& text) {
    std::istringstream in(text);
    return sim::SensorTrace::parse(in, "buoy.csv");
}

std::string error_of(const std::string& text) {
    try {
        parse(text);
    } catch (const sim::SensorTraceError& e) {
        return e.what();
    }
    return "no error";
}

TEST(SensorTrace, InterpolatesBetweenRowsAndHoldsOutside) {
    const auto trace = parse("time_s,temperature_c\r\n10, 20.0\r\n\r\n20,30\r\n40,10\r\n");
    EXPECT_DOUBLE_EQ(trace.celsius_at(0.0), 20.0);
    EXPECT_DOUBLE_EQ(trace.celsius_at(10.0), 20.0);
    EXPECT_DOUBLE_EQ(trace.celsius_at(15.0), 25.0);
    EXPECT_DOUBLE_EQ(trace.celsius_at(30.0), 20.0);
    EXPECT_DOUBLE_EQ(trace.celsius_at(1e6), 10.0);
    EXPECT_EQ(trace.rows().size(), 3u);
}

TEST(SensorTrace, InterpolationIsExactForExtremeValues) {
    using Row = sim::SensorTrace::Row;
    constexpr double kMax = std::numeric_limits<double>::max();
    EXPECT_EQ(sim::SensorTrace::interpolate(Row{0, -1e308}, Row{100, 1e308}, 50), 0.0);
    EXPECT_EQ(sim::SensorTrace::interpolate(Row{0, -kMax}, Row{kMax, kMax}, kMax / 2), 0.0);
    EXPECT_EQ(sim::SensorTrace::interpolate(Row{0, kMax}, Row{1, kMax}, 0.5), kMax);
    EXPECT_DOUBLE_EQ(sim::SensorTrace::interpolate(Row{0, kMax}, Row{1, -kMax}, 0.25), kMax / 2);
    EXPECT_EQ(sim::SensorTrace::interpolate(Row{10, -50}, Row{20, 280}, 10), -50.0);
    EXPECT_EQ(sim::SensorTrace::interpolate(Row{10, -50}, Row{20, 280}, 20), 280.0);
    EXPECT_EQ(sim::SensorTrace::interpolate(Row{0, 1}, Row{5e-324, 2}, 5e-324), 2.0);
}

// Numbers as the command line takes them: the strict helper of every input.
TEST(SensorTrace, NumbersAreTheCommandLinesForms) {
    const auto trace = parse("time_s,temperature_c\n0,+20\n1e1,2.5e1\n.5e2, 30.\n");
    EXPECT_DOUBLE_EQ(trace.celsius_at(0.0), 20.0);
    EXPECT_DOUBLE_EQ(trace.celsius_at(10.0), 25.0);
    EXPECT_DOUBLE_EQ(trace.celsius_at(50.0), 30.0);
    for (const char* bad : {"inf", "0x14", "20C", "2 0", "--20", "1e"})
        EXPECT_EQ(error_of(std::string("t,c\n0,") + bad + "\n"), std::string("buoy.csv:2: bad number '") + bad + "' for the temperature");
}

TEST(SensorTrace, TakesTheWholeSensorRange) {
    const auto trace = parse("time_s,temperature_c\n0,-50\n100,280\n");
    EXPECT_DOUBLE_EQ(trace.celsius_at(50.0), 115.0);
}

struct BadCase {
    const char* text;
    const char* message;
};

class BadTrace : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadTrace, NamesFileAndLine) { EXPECT_EQ(error_of(GetParam().text), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Errors, BadTrace,
    ::testing::Values(BadCase{"", "buoy.csv: empty file, expected a header line and data rows"},
                      BadCase{"time_s,temperature_c\n\n", "buoy.csv: no data rows after the header"},
                      BadCase{"0,20\n1,21\n",
                              "buoy.csv:1: expected a header line (time_s,temperature_c), found a data row"},
                      BadCase{"t,c\n0,20\n1,2x\n", "buoy.csv:3: bad number '2x' for the temperature"},
                      BadCase{"t,c\n\nabc,20\n", "buoy.csv:3: bad number 'abc' for the time"},
                      BadCase{"t,c\n0,\n", "buoy.csv:2: bad number '' for the temperature"},
                      BadCase{"t,c\n0,20,5\n", "buoy.csv:2: expected two columns: time in seconds, temperature in C"},
                      BadCase{"t,c\n5,20\n5,21\n", "buoy.csv:3: time 5 s does not increase"},
                      BadCase{"t,c\n5,20\n4,21\n", "buoy.csv:3: time 4 s does not increase"},
                      BadCase{"t,c\n0,nan\n", "buoy.csv:2: bad number 'nan' for the temperature"},
                      BadCase{"t,c\n-1,20\n", "buoy.csv:2: time -1 s is before the reset"},
                      BadCase{"t,c\n0,20\n60,1e6\n", "buoy.csv:3: temperature 1e6 C is outside the sensor's -50 to 280 C"},
                      BadCase{"t,c\n0,-50.01\n", "buoy.csv:2: temperature -50.01 C is outside the sensor's -50 to 280 C"},
                      BadCase{"t,c\n0,-1e308\n100,1e308\n",
                              "buoy.csv:2: temperature -1e308 C is outside the sensor's -50 to 280 C"}));

TEST(SensorTrace, ALineHasABoundedLength) {
    const std::string longest = "1," + std::string(sim::SensorTrace::kMaxLineLength - 4, ' ') + "20";
    EXPECT_DOUBLE_EQ(parse("t,c\n" + longest + "\n").celsius_at(1.0), 20.0);
    EXPECT_EQ(error_of("t,c\n0,20\n" + longest + " \n"), "buoy.csv:3: line longer than 4096 characters");
    // A device that never ends a line is refused after one line's worth.
    try {
        sim::SensorTrace::load("/dev/zero");
        ADD_FAILURE() << "no error";
    } catch (const sim::SensorTraceError& e) {
        EXPECT_EQ(std::string(e.what()), "/dev/zero:1: line longer than 4096 characters");
    }
}

TEST(SensorTrace, FileErrorsNameThePath) {
    const auto dir = std::filesystem::temp_directory_path() / ("nerifon_trace_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string missing = (dir / "missing.csv").string();
    EXPECT_THROW(
        {
            try {
                sim::SensorTrace::load(missing);
            } catch (const sim::SensorTraceError& e) {
                EXPECT_EQ(std::string(e.what()), missing + ": cannot open: No such file or directory");
                throw;
            }
        },
        sim::SensorTraceError);
    EXPECT_THROW(sim::SensorTrace::load(dir.string()), sim::SensorTraceError);

    const auto good = dir / "good.csv";
    std::ofstream(good) << "time_s,temperature_c\n0,12.5\n";
    EXPECT_DOUBLE_EQ(sim::SensorTrace::load(good.string()).celsius_at(3.0), 12.5);
    std::filesystem::remove_all(dir);
}

}  // namespace
