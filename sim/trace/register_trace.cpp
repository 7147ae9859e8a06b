#include "sim/trace/register_trace.h"

#include <algorithm>
#include <cstdio>

#include "sim/parse/number.h"

namespace sim::trace {

namespace {
constexpr unsigned kBitsPerByte = 8;

bool address(std::string_view text, std::uint64_t& out) {
    const auto v = parse::unsigned_integer(text, parse::Base::hex_prefixed);
    if (!v || *v > 0xFFFFFFFFu) return false;
    out = *v;
    return true;
}
}  // namespace

bool parse_register_filter(const Bus& bus, const std::string& text, AddressRange& out, std::string& error) {
    std::uint32_t base = 0, size = 0;
    if (bus.find_block(text, base, size)) {
        out = {base, base + (size - 1)};
        return true;
    }
    const std::size_t dash = text.find('-'), plus = text.find('+');
    const std::size_t sep = dash != std::string::npos ? dash : plus;
    std::uint64_t a = 0, b = 0;
    if (sep != std::string::npos && address(std::string_view(text).substr(0, sep), a) &&
        address(std::string_view(text).substr(sep + 1), b)) {
        const std::uint64_t last = dash != std::string::npos ? b : a + b - 1;
        if ((dash != std::string::npos || b > 0) && last >= a && last <= 0xFFFFFFFFu) {
            out = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(last)};
            return true;
        }
    }
    error = "register filter '" + text +
            "': name a block (UART0, SYSCON, ...) or give 0xFIRST-0xLAST or 0xBASE+0xSIZE";
    return false;
}

RegisterTrace::RegisterTrace(Hub& hub, const Bus& bus, const std::string& path, AddressRange filter)
    : bus_(bus), filter_(filter), file_("register trace", path) {
    file_.write("t_ns,rw,width,address,register,value\n");
    subscription_ = hub.subscribe([this](const RegisterAccess& a) { record(a); });
}

void RegisterTrace::record(const RegisterAccess& a) {
    if (!filter_.contains(a.address)) return;
    char row[160];
    const int n = std::snprintf(row, sizeof row, "%llu,%c,%u,0x%08X,%s,0x%0*X\n",
                                static_cast<unsigned long long>(a.t_ns), a.write ? 'w' : 'r',
                                kBitsPerByte * a.width, a.address, bus_.register_label(a.address).c_str(),
                                static_cast<int>(2 * a.width), a.value);
    if (n > 0) file_.write(std::string_view(row, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof row - 1)));
}

}  // namespace sim::trace
