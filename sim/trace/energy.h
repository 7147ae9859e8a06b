// The energy account: the time each model spent in each power mode (the
// module's and the sensor's from their PowerChange events, the core's from
// the board's sleep meter, which adds up the spans its CorePower events
// report) and, with a power table, the charge it drew, per day, the average
// current and how long a battery lasts. The core's charge is also given as
// it would be if the core never slept, from the same times: what the idle
// task's WFI saves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/trace/hub.h"
#include "sim/trace/power_table.h"

namespace sim::trace {

// The module's and the sensor's mode when the account opens.
struct PowerModes {
    PowerMode module = PowerMode::reset;
    PowerMode sensor = PowerMode::powered;
};

// The ns the core has slept so far.
using CoreSleepMeter = std::function<std::uint64_t()>;

struct DomainEnergy {
    PowerDomain domain{};
    std::string part;
    std::array<std::uint64_t, kPowerModes> mode_ns{};  // time in each mode
    double mah = 0;                                    // charge over the span accounted
    double mah_per_day = 0;
};

struct EnergyReport {
    std::uint64_t span_ns = 0;
    std::array<DomainEnergy, kPowerDomains> domains;
    double total_mah_per_day = 0;
    double average_ma = 0;
    double core_never_sleeping_mah_per_day = 0;  // the core at its running current all the time
    std::optional<double> battery_mah;
    std::optional<double> battery_days;
    std::string table;  // "built-in" or the table file
};

class EnergyAccount {
public:
    EnergyAccount(Hub& hub, PowerTable table, PowerModes initial, CoreSleepMeter core_slept,
                  std::optional<double> battery_mah = {});
    EnergyAccount(const EnergyAccount&) = delete;
    EnergyAccount& operator=(const EnergyAccount&) = delete;
    ~EnergyAccount() = default;

    // The account from its opening up to now.
    EnergyReport report() const;

private:
    struct Domain {
        PowerMode mode{};
        std::uint64_t since_ns = 0;
        std::array<std::uint64_t, kPowerModes> ns{};
    };

    const Hub& hub_;
    PowerTable table_;
    std::optional<double> battery_mah_;
    std::uint64_t opened_ns_;
    CoreSleepMeter core_slept_;
    std::uint64_t core_slept_at_open_;
    std::array<Domain, kPowerDomains> domains_;
    Subscription subscription_;
};

// Rows for the summary: "charge per day, core" and so on.
std::string energy_text(const EnergyReport& report);
nlohmann::ordered_json energy_json(const EnergyReport& report);

}  // namespace sim::trace
