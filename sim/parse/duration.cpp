#include "sim/parse/duration.h"

#include <array>

#include "sim/parse/number.h"

namespace sim::parse {

namespace {

constexpr double kMaxDurationNs = 1e19;

struct Unit {
    const char* suffix;
    double ns;
};
// From the largest down: a compound names each unit at most once, in this order.
constexpr std::array<Unit, 5> kUnits{{{"d", 86400e9}, {"h", 3600e9}, {"m", 60e9}, {"s", 1e9}, {"ms", 1e6}}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

std::optional<std::uint64_t> checked(double total, Zero zero) {
    if (!(total >= 0) || total > kMaxDurationNs) return std::nullopt;
    // Not negative here, and beyond the range of llround: adding a half and
    // truncating rounds to nearest.
    const auto ns = static_cast<std::uint64_t>(total + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    // Positive, but below half a nanosecond, counts as zero.
    if ((ns == 0 || !(total > 0)) && zero == Zero::refused) return std::nullopt;
    return ns;
}

}  // namespace

std::optional<std::uint64_t> duration_ns(std::string_view text, Zero zero) {
    if (!text.empty() && (is_digit(text.front()) || text.front() == '.') && !is_letter(text.back())) {
        const auto seconds = decimal(text);
        if (!seconds) return std::nullopt;
        return checked(*seconds * 1e9, zero);
    }
    double total = 0;
    std::size_t next_unit = 0;
    std::size_t i = 0;
    if (text.empty()) return std::nullopt;
    while (i < text.size()) {
        const std::size_t start = i;
        if (!is_digit(text[i]) && text[i] != '.') return std::nullopt;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
        // An exponent: e, an optional sign, digits.
        if (i + 1 < text.size() && text[i] == 'e') {
            std::size_t j = i + 1;
            if (text[j] == '+' || text[j] == '-') ++j;
            if (j < text.size() && is_digit(text[j])) {
                i = j;
                while (i < text.size() && is_digit(text[i])) ++i;
            }
        }
        const auto value = decimal(text.substr(start, i - start));
        const std::size_t unit_start = i;
        while (i < text.size() && is_letter(text[i])) ++i;
        const std::string_view unit = text.substr(unit_start, i - unit_start);
        std::size_t u = next_unit;
        while (u < kUnits.size() && unit != kUnits[u].suffix) ++u;
        if (!value || u == kUnits.size()) return std::nullopt;
        total += *value * kUnits[u].ns;
        next_unit = u + 1;
    }
    return checked(total, zero);
}

}  // namespace sim::parse
