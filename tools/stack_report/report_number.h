// A count in a compiler or disassembler report, read with the strict helper
// of every input: digits only, within 32 bits.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/parse/number.h"

namespace stack_report {

// what names the line or field for the error.
inline std::uint32_t report_count(std::string_view text, const std::string& what) {
    const auto v = sim::parse::unsigned_integer(text);
    if (!v || *v > UINT32_MAX) throw std::runtime_error("bad number '" + std::string(text) + "' in " + what);
    return static_cast<std::uint32_t>(*v);
}

}  // namespace stack_report
