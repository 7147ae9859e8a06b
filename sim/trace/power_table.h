// Supply currents per power domain and mode, read from a JSON table (the
// default one, sim/trace/power_table.json, is built in). Every mode of
// every domain needs a current that is not negative.
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/trace/events.h"

namespace sim::trace {

inline constexpr std::size_t kPowerDomains = 3;
inline constexpr std::size_t kPowerModes = 7;

// "core", "module", "sensor"; "running", "sleeping", ...
const char* to_string(PowerDomain domain);
const char* to_string(PowerMode mode);
// The modes a domain's model reports.
std::span<const PowerMode> domain_modes(PowerDomain domain);
std::span<const PowerDomain> power_domains();

class PowerTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PowerTable {
public:
    // The built-in table.
    static PowerTable defaults();
    static std::string_view default_json();
    // Reads a table file; throws PowerTableError naming the file.
    static PowerTable load(const std::string& path);
    // what names the table in messages (a file's path).
    static PowerTable parse(std::string_view json, const std::string& what);

    double milliamps(PowerDomain domain, PowerMode mode) const {
        return milliamps_[static_cast<std::size_t>(domain)][static_cast<std::size_t>(mode)];
    }
    const std::string& part(PowerDomain domain) const { return parts_[static_cast<std::size_t>(domain)]; }
    // Where the table came from: "built-in" or the file's path.
    const std::string& origin() const { return origin_; }

private:
    std::array<std::array<double, kPowerModes>, kPowerDomains> milliamps_{};
    std::array<std::string, kPowerDomains> parts_;
    std::string origin_;
};

}  // namespace sim::trace
