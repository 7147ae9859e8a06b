// A recorded temperature profile: a CSV file with a header line and rows of
// time in seconds since reset and temperature in degrees Celsius within the
// sensor's range. Between rows the temperature is interpolated linearly;
// before the first row it holds the first value and after the last row the
// last value.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// A bad trace file; the message names the file and, where there is one, the line.
class SensorTraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SensorTrace {
public:
    struct Row {
        double seconds;
        double celsius;
    };

    // The sensor's range, as the command line's --temperature has it.
    static constexpr double kMinCelsius = -50.0;
    static constexpr double kMaxCelsius = 280.0;
    // Longest line read, without its line end; a longer one is an error.
    static constexpr std::size_t kMaxLineLength = 4096;

    static SensorTrace load(const std::string& path);
    // name is used in error messages only.
    static SensorTrace parse(std::istream& in, const std::string& name);

    double celsius_at(double seconds) const;
    // The value at seconds on the line from a to b (a.seconds < b.seconds):
    // exact at both ends, never outside the two values, no overflow for any
    // finite pair.
    static double interpolate(const Row& a, const Row& b, double seconds);
    const std::vector<Row>& rows() const { return rows_; }

private:
    explicit SensorTrace(std::vector<Row> rows) : rows_(std::move(rows)) {}
    std::vector<Row> rows_;
};

}  // namespace sim
