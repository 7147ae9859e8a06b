// The feed value a reply gives, worked out from the rule of the feed query,
// independently of the firmware's scan: the text up to its first zero byte
// and at most 299 characters; lines are runs without CR and LF; the first
// line is passed over; the first later line that begins with "<html>" is
// read as "<html>", any white space, exactly
// "<title>Quelion Feed</title><body><h1>", optional white space, and a
// decimal integer with an optional sign, held within the 32-bit range and
// given as its two's-complement pattern. Anything else gives 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr std::size_t kFeedKept = 299;

inline bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline std::uint32_t feed_line_value(std::string_view line) {
    constexpr std::string_view kTitle = "<title>Quelion Feed</title><body><h1>";
    std::size_t i = 6;  // "<html>"
    while (i < line.size() && c_space(line[i])) ++i;
    if (line.substr(i, kTitle.size()) != kTitle) return 0;
    i += kTitle.size();
    while (i < line.size() && c_space(line[i])) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return 0;
    constexpr std::int64_t kLimit = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        if (magnitude < kLimit) magnitude = magnitude * 10 + (line[i] - '0');
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

inline std::uint32_t feed_value(std::string_view reply) {
    reply = reply.substr(0, std::min(reply.find('\0'), kFeedKept));
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= reply.size(); ++i) {
        if (i == reply.size() || reply[i] == '\r' || reply[i] == '\n') {
            if (i > start) lines.push_back(reply.substr(start, i - start));
            start = i + 1;
        }
    }
    for (std::size_t n = 1; n < lines.size(); ++n)
        if (lines[n].starts_with("<html>")) return feed_line_value(lines[n]);
    return 0;
}

}  // namespace fuzz
