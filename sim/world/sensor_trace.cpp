#include "sim/world/sensor_trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace sim {

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::optional<double> parse_number(std::string_view field) {
    double value = 0.0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (field.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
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
    while (std::getline(in, text)) {
        ++number;
        const std::string_view line = trim(text);
        if (line.empty()) continue;
        const auto fields = split_row(line);
        if (!header_seen) {
            header_seen = true;
            if (fields && parse_number(fields->time) && parse_number(fields->temperature))
                fail(name, number, "expected a header line (time_s,temperature_c), found a data row");
            continue;
        }
        if (!fields) fail(name, number, "expected two columns: time in seconds, temperature in C");
        const auto seconds = parse_number(fields->time);
        if (!seconds) fail(name, number, "bad number '" + std::string(fields->time) + "' for the time");
        const auto celsius = parse_number(fields->temperature);
        if (!celsius) fail(name, number, "bad number '" + std::string(fields->temperature) + "' for the temperature");
        if (!rows.empty() && *seconds <= rows.back().seconds)
            fail(name, number, "time " + std::string(fields->time) + " s does not increase");
        rows.push_back({*seconds, *celsius});
    }
    if (in.bad()) throw SensorTraceError(name + ": read error after line " + std::to_string(number));
    if (!header_seen) throw SensorTraceError(name + ": empty file, expected a header line and data rows");
    if (rows.empty()) throw SensorTraceError(name + ": no data rows after the header");
    return SensorTrace(std::move(rows));
}

double SensorTrace::celsius_at(double seconds) const {
    if (seconds <= rows_.front().seconds) return rows_.front().celsius;
    if (seconds >= rows_.back().seconds) return rows_.back().celsius;
    const auto next = std::upper_bound(rows_.begin(), rows_.end(), seconds,
                                       [](double s, const Row& r) { return s < r.seconds; });
    const Row& b = *next;
    const Row& a = *(next - 1);
    const double f = (seconds - a.seconds) / (b.seconds - a.seconds);
    return a.celsius + f * (b.celsius - a.celsius);
}

}  // namespace sim
