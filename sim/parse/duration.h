// Durations as people write them: "90s", "10m", "24h", "1500ms", "2d", and
// compounds from the largest unit down ("1h30m", "1d12h"); a bare number is
// seconds. No hexadecimal, infinity, NaN or blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim::parse {

enum class Zero { refused, allowed };

// In nanoseconds; nullopt when malformed, above 1e19 ns, or (unless
// allowed) not positive.
std::optional<std::uint64_t> duration_ns(std::string_view text, Zero zero = Zero::refused);

}  // namespace sim::parse
