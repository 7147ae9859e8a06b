// Strict numbers for the simulator's inputs (command lines, data files):
// the whole text is the number, with no blanks around it, no hexadecimal
// unless asked for, no infinity or NaN.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim::parse {

enum class Base {
    decimal,       // "4096"
    hex_prefixed,  // "4096" or "0x1000"
};

// Digits only (no sign); nullopt when malformed or above UINT64_MAX.
std::optional<std::uint64_t> unsigned_integer(std::string_view text, Base base = Base::decimal);

// An optional sign, digits with an optional fraction (".5" and "5." too), an
// optional exponent; nullopt when malformed or out of a double's range.
std::optional<double> decimal(std::string_view text);

}  // namespace sim::parse
