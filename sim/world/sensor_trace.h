// A recorded temperature profile: a CSV file with a header line and rows of
// time in seconds and temperature in degrees Celsius. Between rows the
// temperature is interpolated linearly; before the first row it holds the
// first value and after the last row the last value.
#pragma once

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

    static SensorTrace load(const std::string& path);
    // name is used in error messages only.
    static SensorTrace parse(std::istream& in, const std::string& name);

    double celsius_at(double seconds) const;
    const std::vector<Row>& rows() const { return rows_; }

private:
    explicit SensorTrace(std::vector<Row> rows) : rows_(std::move(rows)) {}
    std::vector<Row> rows_;
};

}  // namespace sim
