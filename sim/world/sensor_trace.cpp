#include "sim/world/sensor_trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "sim/parse/number.h"

namespace sim {

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

struct Fields {
    std::string_view time;
    std::string_view temperature;
};

std::optional<Fields> split_row(std::string_view line) {
    const auto comma = line.find(',');
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
    return Fields{trim(line.substr(0, comma)), trim(line.substr(comma + 1))};
}

[[noreturn]] void fail(const std::string& name, std::size_t line, const std::string& what) {
    throw SensorTraceError(name + ":" + std::to_string(line) + ": " + what);
}

enum class LineRead { line, end, too_long, error };

// One line into text, without its LF, and at most the trace's line length:
// a file without line ends (a device, say) must not fill memory.
LineRead read_line(std::istream& in, std::string& text) {
    std::array<char, SensorTrace::kMaxLineLength + 1> buffer{};
    in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) return LineRead::error;
    const auto extracted = static_cast<std::size_t>(in.gcount());
    if (in.fail()) {
        if (!in.eof()) return LineRead::too_long;
        if (extracted == 0) return LineRead::end;
    }
    const bool ended = !in.eof();
    text.assign(buffer.data(), ended ? extracted - 1 : extracted);
    return LineRead::line;
}

}  // namespace

SensorTrace SensorTrace::load(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw SensorTraceError(path + ": is a directory, not a trace file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SensorTraceError(path + ": cannot open: " + std::strerror(errno));
    return parse(in, path);
}

SensorTrace SensorTrace::parse(std::istream& in, const std::string& name) {
    std::vector<Row> rows;
    std::string text;
    std::size_t number = 0;
    bool header_seen = false;
    for (;;) {
        const LineRead read = read_line(in, text);
        if (read == LineRead::end) break;
        ++number;
        if (read == LineRead::error) throw SensorTraceError(name + ": read error at line " + std::to_string(number));
        if (read == LineRead::too_long)
            fail(name, number, "line longer than " + std::to_string(kMaxLineLength) + " characters");
        const std::string_view line = trim(text);
        if (line.empty()) continue;
        const auto fields = split_row(line);
        if (!header_seen) {
            header_seen = true;
            if (fields && parse::decimal(fields->time) && parse::decimal(fields->temperature))
                fail(name, number, "expected a header line (time_s,temperature_c), found a data row");
            continue;
        }
        if (!fields) fail(name, number, "expected two columns: time in seconds, temperature in C");
        const auto seconds = parse::decimal(fields->time);
        if (!seconds) fail(name, number, "bad number '" + std::string(fields->time) + "' for the time");
        if (*seconds < 0.0) fail(name, number, "time " + std::string(fields->time) + " s is before the reset");
        const auto celsius = parse::decimal(fields->temperature);
        if (!celsius) fail(name, number, "bad number '" + std::string(fields->temperature) + "' for the temperature");
        if (*celsius < kMinCelsius || *celsius > kMaxCelsius)
            fail(name, number, "temperature " + std::string(fields->temperature) + " C is outside the sensor's -50 to 280 C");
        if (!rows.empty() && *seconds <= rows.back().seconds)
            fail(name, number, "time " + std::string(fields->time) + " s does not increase");
        rows.push_back({*seconds, *celsius});
    }
    if (!header_seen) throw SensorTraceError(name + ": empty file, expected a header line and data rows");
    if (rows.empty()) throw SensorTraceError(name + ": no data rows after the header");
    return SensorTrace(std::move(rows));
}

double SensorTrace::celsius_at(double seconds) const {
    if (seconds <= rows_.front().seconds) return rows_.front().celsius;
    if (seconds >= rows_.back().seconds) return rows_.back().celsius;
    const auto next = std::upper_bound(rows_.begin(), rows_.end(), seconds,
                                       [](double s, const Row& r) { return s < r.seconds; });
    return interpolate(*(next - 1), *next, seconds);
}

double SensorTrace::interpolate(const Row& a, const Row& b, double seconds) {
    const double f = std::clamp((seconds - a.seconds) / (b.seconds - a.seconds), 0.0, 1.0);
    // std::lerp never forms b - a for values of opposite signs: no finite pair overflows.
    return std::lerp(a.celsius, b.celsius, f);
}

}  // namespace sim
