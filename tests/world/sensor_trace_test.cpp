#include "sim/world/sensor_trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
                      BadCase{"t,c\n0,nan\n", "buoy.csv:2: bad number 'nan' for the temperature"}));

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
