#include "sim/trace/energy.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace sim::trace {

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;

std::size_t index(PowerDomain d) { return static_cast<std::size_t>(d); }
std::size_t index(PowerMode m) { return static_cast<std::size_t>(m); }

const char* domain_label(PowerDomain d) {
    switch (d) {
        case PowerDomain::core: return "core";
        case PowerDomain::module: return "Wi-Fi module";
        case PowerDomain::sensor: return "sensor";
    }
    return "?";
}

std::string format(const char* pattern, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

}  // namespace

EnergyAccount::EnergyAccount(Hub& hub, PowerTable table, PowerModes initial, CoreSleepMeter core_slept,
                             std::optional<double> battery_mah)
    : hub_(hub),
      table_(std::move(table)),
      battery_mah_(battery_mah),
      opened_ns_(hub.now_ns()),
      core_slept_(std::move(core_slept)),
      core_slept_at_open_(core_slept_()) {
    domains_[index(PowerDomain::core)].mode = PowerMode::running;
    domains_[index(PowerDomain::module)].mode = initial.module;
    domains_[index(PowerDomain::sensor)].mode = initial.sensor;
    for (Domain& d : domains_) d.since_ns = opened_ns_;
    subscription_ = hub.subscribe([this](const PowerChange& e) {
        if (e.domain == PowerDomain::core) return;
        Domain& d = domains_[index(e.domain)];
        d.ns[index(d.mode)] += e.t_ns - d.since_ns;
        d.mode = e.mode;
        d.since_ns = e.t_ns;
    });
}

EnergyReport EnergyAccount::report() const {
    EnergyReport r;
    const std::uint64_t now = hub_.now_ns();
    r.span_ns = now - opened_ns_;
    r.table = table_.origin();
    r.battery_mah = battery_mah_;
    const double span_s = static_cast<double>(r.span_ns) / kNsPerSecond;
    const double per_day = span_s > 0 ? kSecondsPerDay / span_s : 0.0;
    double total_mah = 0;
    for (PowerDomain domain : power_domains()) {
        const Domain& d = domains_[index(domain)];
        DomainEnergy& out = r.domains[index(domain)];
        out.domain = domain;
        out.part = table_.part(domain);
        out.mode_ns = d.ns;
        if (domain == PowerDomain::core) {
            const std::uint64_t slept = core_slept_() - core_slept_at_open_;
            out.mode_ns[index(PowerMode::sleeping)] = slept;
            out.mode_ns[index(PowerMode::running)] = r.span_ns - slept;
        } else {
            out.mode_ns[index(d.mode)] += now - d.since_ns;
        }
        double mas = 0;
        for (PowerMode mode : domain_modes(domain))
            mas += table_.milliamps(domain, mode) * static_cast<double>(out.mode_ns[index(mode)]) / kNsPerSecond;
        out.mah = mas / kSecondsPerHour;
        out.mah_per_day = out.mah * per_day;
        total_mah += out.mah;
    }
    r.total_mah_per_day = total_mah * per_day;
    r.average_ma = span_s > 0 ? total_mah * kSecondsPerHour / span_s : 0.0;
    r.core_never_sleeping_mah_per_day =
        span_s > 0 ? table_.milliamps(PowerDomain::core, PowerMode::running) * kSecondsPerDay / kSecondsPerHour : 0.0;
    if (battery_mah_ && r.total_mah_per_day > 0) r.battery_days = *battery_mah_ / r.total_mah_per_day;
    return r;
}

std::string energy_text(const EnergyReport& r) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const DomainEnergy& d : r.domains) {
        std::string modes;
        for (PowerMode m : domain_modes(d.domain)) {
            if (domain_modes(d.domain).size() < 2) break;
            const double share = r.span_ns > 0 ? 100.0 * static_cast<double>(d.mode_ns[index(m)]) /
                                                     static_cast<double>(r.span_ns)
                                               : 0.0;
            modes += (modes.empty() ? " (" : ", ") + std::string(to_string(m)) + format(" %.2f %%", share);
        }
        if (!modes.empty()) modes += ")";
        rows.emplace_back(std::string("charge per day, ") + domain_label(d.domain), format("%.3f mAh", d.mah_per_day) + modes);
    }
    rows.emplace_back("charge per day, total", format("%.3f mAh", r.total_mah_per_day));
    rows.emplace_back("average current", format("%.3f mA", r.average_ma));
    const double core = r.domains[index(PowerDomain::core)].mah_per_day;
    rows.emplace_back("core if it never slept (no WFI)",
                      format("%.3f mAh per day", r.core_never_sleeping_mah_per_day) +
                          format(" (WFI saves %.3f mAh)", r.core_never_sleeping_mah_per_day - core));
    if (r.battery_mah) {
        rows.emplace_back(format("battery life (%g mAh)", *r.battery_mah),
                          r.battery_days ? format("%.2f days", *r.battery_days) : std::string("not drawn from"));
    }
    rows.emplace_back("power table", r.table);
    std::string text;
    for (const auto& [label, value] : rows) {
        text += label;
        text.append(label.size() < 33 ? 35 - label.size() : 2, ' ');
        text += value;
        text += '\n';
    }
    return text;
}

nlohmann::ordered_json energy_json(const EnergyReport& r) {
    nlohmann::ordered_json j;
    j["span_ns"] = r.span_ns;
    j["power_table"] = r.table;
    j["components"] = nlohmann::ordered_json::array();
    for (const DomainEnergy& d : r.domains) {
        nlohmann::ordered_json c;
        c["component"] = to_string(d.domain);
        c["part"] = d.part;
        c["mode_ns"] = nlohmann::ordered_json::object();
        for (PowerMode m : domain_modes(d.domain)) c["mode_ns"][to_string(m)] = d.mode_ns[index(m)];
        c["charge_mah"] = d.mah;
        c["charge_mah_per_day"] = d.mah_per_day;
        j["components"].push_back(std::move(c));
    }
    j["total_mah_per_day"] = r.total_mah_per_day;
    j["average_ma"] = r.average_ma;
    j["core_never_sleeping_mah_per_day"] = r.core_never_sleeping_mah_per_day;
    j["battery_mah"] = r.battery_mah ? nlohmann::ordered_json(*r.battery_mah) : nlohmann::ordered_json(nullptr);
    j["battery_days"] = r.battery_days ? nlohmann::ordered_json(*r.battery_days) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace sim::trace
