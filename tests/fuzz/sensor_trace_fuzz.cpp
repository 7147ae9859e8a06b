// The sensor trace on any file: either an error naming the file (and a line
// where it has one) or rows with times from 0 upward, strictly increasing,
// and temperatures in the sensor's range, read back exactly at each row and
// never outside its neighbours between rows. The interpolation itself is
// tried on the input's first 40 bytes as five doubles: any finite pair.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "sim/world/sensor_trace.h"

namespace {

using sim::SensorTrace;

void check_between(double value, double a, double b) {
    FUZZ_CHECK(std::isfinite(value));
    FUZZ_CHECK_MSG(value >= std::min(a, b) && value <= std::max(a, b), std::to_string(value));
}

void check_interpolation(const std::uint8_t* data, std::size_t size) {
    double v[5];
    if (size < sizeof v) return;
    std::memcpy(v, data, sizeof v);
    for (double x : v)
        if (!std::isfinite(x)) return;
    SensorTrace::Row a{std::min(v[0], v[1]), v[2]}, b{std::max(v[0], v[1]), v[3]};
    if (!(a.seconds < b.seconds)) return;
    FUZZ_CHECK(SensorTrace::interpolate(a, b, a.seconds) == a.celsius);
    FUZZ_CHECK(SensorTrace::interpolate(a, b, b.seconds) == b.celsius);
    check_between(SensorTrace::interpolate(a, b, v[4]), a.celsius, b.celsius);
}

void check_trace(const SensorTrace& trace) {
    const auto& rows = trace.rows();
    FUZZ_CHECK(!rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        FUZZ_CHECK(std::isfinite(r.seconds) && r.seconds >= 0.0);
        FUZZ_CHECK(r.celsius >= SensorTrace::kMinCelsius && r.celsius <= SensorTrace::kMaxCelsius);
        FUZZ_CHECK(trace.celsius_at(r.seconds) == r.celsius);
        if (i == 0) continue;
        const auto& p = rows[i - 1];
        FUZZ_CHECK(p.seconds < r.seconds);
        check_between(trace.celsius_at(p.seconds + (r.seconds - p.seconds) / 3), p.celsius, r.celsius);
        check_between(trace.celsius_at(std::nextafter(r.seconds, 0.0)), p.celsius, r.celsius);
    }
    FUZZ_CHECK(trace.celsius_at(0.0) == rows.front().celsius);
    FUZZ_CHECK(trace.celsius_at(std::numeric_limits<double>::max()) == rows.back().celsius);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_interpolation(data, size);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        check_trace(SensorTrace::parse(in, "fuzz.csv"));
    } catch (const sim::SensorTraceError& e) {
        const std::string message = e.what();
        FUZZ_CHECK_MSG(message.starts_with("fuzz.csv:"), message);
        FUZZ_CHECK(message.size() < 200 + SensorTrace::kMaxLineLength);
    }
    return 0;
}
