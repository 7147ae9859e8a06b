#include "sim/trace/power_table.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace sim::trace {

extern const char* const kDefaultPowerTableJson;  // power_table_default.cpp, made from power_table.json

namespace {

constexpr std::array<PowerDomain, kPowerDomains> kDomains{PowerDomain::core, PowerDomain::module, PowerDomain::sensor};
constexpr std::array<PowerMode, 2> kCoreModes{PowerMode::running, PowerMode::sleeping};
constexpr std::array<PowerMode, 4> kModuleModes{PowerMode::reset, PowerMode::awake, PowerMode::associated,
                                                PowerMode::transmitting};
constexpr std::array<PowerMode, 1> kSensorModes{PowerMode::powered};

std::string number_text(double value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

}  // namespace

const char* to_string(PowerDomain domain) {
    switch (domain) {
        case PowerDomain::core: return "core";
        case PowerDomain::module: return "module";
        case PowerDomain::sensor: return "sensor";
    }
    return "?";
}

const char* to_string(PowerMode mode) {
    switch (mode) {
        case PowerMode::running: return "running";
        case PowerMode::sleeping: return "sleeping";
        case PowerMode::reset: return "reset";
        case PowerMode::awake: return "awake";
        case PowerMode::associated: return "associated";
        case PowerMode::transmitting: return "transmitting";
        case PowerMode::powered: return "powered";
    }
    return "?";
}

std::span<const PowerMode> domain_modes(PowerDomain domain) {
    switch (domain) {
        case PowerDomain::core: return kCoreModes;
        case PowerDomain::module: return kModuleModes;
        case PowerDomain::sensor: return kSensorModes;
    }
    return {};
}

std::span<const PowerDomain> power_domains() { return kDomains; }

std::string_view PowerTable::default_json() { return kDefaultPowerTableJson; }

PowerTable PowerTable::defaults() {
    PowerTable table = parse(default_json(), "built-in");
    return table;
}

PowerTable PowerTable::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PowerTableError("cannot read power table " + path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw PowerTableError("cannot read power table " + path);
    return parse(text.str(), path);
}

// {"core": {"part": "...", "modes": {"running": {"mA": 42, "source": "..."}, ...}}, ...}
PowerTable PowerTable::parse(std::string_view json, const std::string& what) {
    const std::string name = "power table " + what;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json);
    } catch (const nlohmann::json::parse_error& e) {
        throw PowerTableError(name + " is not JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!doc.is_object()) throw PowerTableError(name + ": not a JSON object of parts");
    for (const auto& [key, value] : doc.items()) {
        bool known = key == "about";
        for (PowerDomain d : kDomains) known = known || key == to_string(d);
        if (!known) throw PowerTableError(name + ": unknown part '" + key + "' (core, module, sensor)");
    }
    PowerTable table;
    table.origin_ = what;
    for (PowerDomain d : kDomains) {
        const std::string domain = to_string(d);
        const auto part = doc.find(domain);
        if (part == doc.end() || !part->is_object()) throw PowerTableError(name + " has no part '" + domain + "'");
        if (const auto p = part->find("part"); p != part->end() && p->is_string())
            table.parts_[static_cast<std::size_t>(d)] = p->get<std::string>();
        const auto modes = part->find("modes");
        if (modes == part->end() || !modes->is_object())
            throw PowerTableError(name + ": part '" + domain + "' has no \"modes\" object");
        for (const auto& [key, value] : modes->items()) {
            bool known = false;
            for (PowerMode m : domain_modes(d)) known = known || key == to_string(m);
            if (!known) throw PowerTableError(name + ": " + domain + " has no mode '" + key + "'");
        }
        for (PowerMode m : domain_modes(d)) {
            const std::string mode = to_string(m);
            const auto entry = modes->find(mode);
            if (entry == modes->end())
                throw PowerTableError(name + " lacks the " + domain + " mode '" + mode + "'");
            const auto ma = entry->is_object() ? entry->find("mA") : entry->end();
            if (!entry->is_object() || ma == entry->end() || !ma->is_number())
                throw PowerTableError(name + ": " + domain + " mode '" + mode + "' has no number \"mA\"");
            const double milliamps = ma->get<double>();
            if (!std::isfinite(milliamps) || milliamps < 0)
                throw PowerTableError(name + ": " + domain + " mode '" + mode + "' has a negative current " +
                                      number_text(milliamps) + " mA");
            table.milliamps_[static_cast<std::size_t>(d)][static_cast<std::size_t>(m)] = milliamps;
        }
    }
    return table;
}

}  // namespace sim::trace
