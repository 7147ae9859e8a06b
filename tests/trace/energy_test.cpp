// The energy account against hand calculations from the power table, and
// the table's own rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/trace/energy.h"
#include "sim/trace/power_table.h"
#include "trace_fixture.h"

namespace tracetest {
namespace {

using sim::trace::PowerDomain;
using sim::trace::PowerMode;
using sim::trace::PowerTable;
using sim::trace::PowerTableError;

constexpr double kHoursPerDay = 24.0;
constexpr std::uint64_t kHour = 3600 * kSecond;

std::size_t i(PowerDomain d) { return static_cast<std::size_t>(d); }
std::size_t i(PowerMode m) { return static_cast<std::size_t>(m); }

// Every mode of every part, with the currents given in order.
std::string table_json(double core_running, double core_sleeping, double reset, double awake, double associated,
                       double transmitting, double sensor) {
    nlohmann::json j;
    j["core"]["modes"] = {{"running", {{"mA", core_running}}}, {"sleeping", {{"mA", core_sleeping}}}};
    j["module"]["modes"] = {{"reset", {{"mA", reset}}},
                            {"awake", {{"mA", awake}}},
                            {"associated", {{"mA", associated}}},
                            {"transmitting", {{"mA", transmitting}}}};
    j["sensor"]["modes"] = {{"powered", {{"mA", sensor}}}};
    return j.dump();
}

// main returns at once: the core never sleeps, P0.22 is never driven, so
// the module stays in reset; the sensor is powered throughout.
sim::trace::EnergyReport held_in_reset(PowerTable table, std::optional<double> battery_mah) {
    sim::BuoyConfig config;
    config.power_table = std::move(table);
    config.battery_mah = battery_mah;
    sim::Buoy buoy(config);
    buoy.power_on([] {});
    EXPECT_EQ(buoy.run_for_ns(kHour), sim::RunStatus::deadline);
    return buoy.energy();
}

TEST(Energy, ModuleHeldInResetAgainstAHandCalculation) {
    const auto r = held_in_reset(PowerTable::parse(table_json(10, 1, 2, 30, 40, 100, 0.5), "hand.json"), 600);
    EXPECT_EQ(r.span_ns, kHour);
    EXPECT_EQ(r.domains[i(PowerDomain::core)].mode_ns[i(PowerMode::running)], kHour);
    EXPECT_EQ(r.domains[i(PowerDomain::module)].mode_ns[i(PowerMode::reset)], kHour);
    EXPECT_EQ(r.domains[i(PowerDomain::sensor)].mode_ns[i(PowerMode::powered)], kHour);
    // 10 + 2 + 0.5 mA for an hour: 12.5 mAh; 300 mAh a day; 600 mAh last 2 days.
    EXPECT_DOUBLE_EQ(r.domains[i(PowerDomain::core)].mah, 10.0);
    EXPECT_DOUBLE_EQ(r.domains[i(PowerDomain::module)].mah_per_day, 48.0);
    EXPECT_DOUBLE_EQ(r.domains[i(PowerDomain::sensor)].mah_per_day, 12.0);
    EXPECT_DOUBLE_EQ(r.total_mah_per_day, 300.0);
    EXPECT_DOUBLE_EQ(r.average_ma, 12.5);
    EXPECT_DOUBLE_EQ(r.core_never_sleeping_mah_per_day, 240.0);
    ASSERT_TRUE(r.battery_days);
    EXPECT_DOUBLE_EQ(*r.battery_days, 2.0);
    EXPECT_EQ(r.table, "hand.json");
}

TEST(Energy, ModuleHeldInResetWithTheDatasheetTable) {
    const PowerTable table = PowerTable::load(NERIFON_POWER_TABLE);
    const auto r = held_in_reset(PowerTable::defaults(), std::nullopt);
    const double ma = table.milliamps(PowerDomain::core, PowerMode::running) +
                      table.milliamps(PowerDomain::module, PowerMode::reset) +
                      table.milliamps(PowerDomain::sensor, PowerMode::powered);
    EXPECT_NEAR(r.total_mah_per_day, ma * kHoursPerDay, 1e-9);
    EXPECT_NEAR(r.average_ma, ma, 1e-12);
    EXPECT_FALSE(r.battery_days);
    EXPECT_EQ(r.table, "built-in");
}

TEST(Energy, AnUploadCycleSplitsEachPartsTimeAmongItsModes) {
    sim::BuoyConfig config;
    config.battery_mah = 2000;
    sim::Buoy buoy(config);
    std::string summary;
    ASSERT_EQ(run(buoy, kCycleRunNs, &summary), 0);
    const auto r = buoy.energy();
    const PowerTable table = PowerTable::defaults();
    for (const auto& d : r.domains) {
        std::uint64_t sum = 0;
        for (PowerMode m : sim::trace::domain_modes(d.domain)) sum += d.mode_ns[i(m)];
        EXPECT_EQ(sum, r.span_ns) << to_string(d.domain);
    }
    const auto& core = r.domains[i(PowerDomain::core)];
    const auto& module = r.domains[i(PowerDomain::module)];
    // The core sleeps in the idle task most of the cycle; without WFI it would draw its running current.
    EXPECT_GT(core.mode_ns[i(PowerMode::sleeping)], r.span_ns * 9 / 10);
    const double days = static_cast<double>(r.span_ns) / 1e9 / 86400.0;
    const double core_mah = (table.milliamps(PowerDomain::core, PowerMode::running) *
                                 static_cast<double>(core.mode_ns[i(PowerMode::running)]) +
                             table.milliamps(PowerDomain::core, PowerMode::sleeping) *
                                 static_cast<double>(core.mode_ns[i(PowerMode::sleeping)])) /
                            1e9 / 3600.0;
    EXPECT_NEAR(core.mah_per_day, core_mah / days, 1e-6);
    EXPECT_NEAR(r.core_never_sleeping_mah_per_day, table.milliamps(PowerDomain::core, PowerMode::running) * 24, 1e-9);
    EXPECT_LT(core.mah_per_day, r.core_never_sleeping_mah_per_day);
    // The module: in reset until the firmware drives P0.22 and through the reset pulse,
    // associated, and on the air for its frames only.
    EXPECT_GT(module.mode_ns[i(PowerMode::reset)], 1'000'000'000u);
    EXPECT_GT(module.mode_ns[i(PowerMode::associated)], 10 * kSecond);
    EXPECT_GT(module.mode_ns[i(PowerMode::transmitting)], 0u);
    EXPECT_LT(module.mode_ns[i(PowerMode::transmitting)], 20'000'000u);
    EXPECT_NEAR(*r.battery_days, 2000.0 / r.total_mah_per_day, 1e-9);
    EXPECT_NE(summary.find("charge per day, Wi-Fi module"), std::string::npos);
    EXPECT_NE(summary.find("battery life (2000 mAh)"), std::string::npos);
    EXPECT_NE(summary.find("core if it never slept (no WFI)"), std::string::npos);
}

TEST(PowerTableFile, TheBuiltInTableIsTheRepositorysFileWithASourceForEveryFigure) {
    EXPECT_EQ(PowerTable::default_json(), read_text(NERIFON_POWER_TABLE));
    const auto j = nlohmann::json::parse(PowerTable::default_json());
    for (PowerDomain d : sim::trace::power_domains()) {
        const auto& part = j.at(to_string(d));
        EXPECT_FALSE(part.at("part").get<std::string>().empty());
        for (PowerMode m : sim::trace::domain_modes(d)) {
            const auto& mode = part.at("modes").at(to_string(m));
            EXPECT_GE(mode.at("mA").get<double>(), 0.0);
            EXPECT_GT(mode.at("source").get<std::string>().size(), 40u) << to_string(d) << " " << to_string(m);
        }
    }
}

TEST(PowerTableFile, Errors) {
    struct Case {
        std::string json;
        const char* message;
    } cases[] = {
        {"{\"core\": ", "power table t.json is not JSON (at byte 10)"},
        {"[]", "power table t.json: not a JSON object of parts"},
        {R"({"core": {"modes": {}}})", "power table t.json lacks the core mode 'running'"},
        {table_json(1, 1, 1, 1, 1, -3, 1), "power table t.json: module mode 'transmitting' has a negative current -3 mA"},
        {table_json(-0.5, 1, 1, 1, 1, 1, 1), "power table t.json: core mode 'running' has a negative current -0.5 mA"},
        {R"({"core": {"modes": {"running": {"mA": "42"}, "sleeping": {"mA": 1}}}})",
         "power table t.json: core mode 'running' has no number \"mA\""},
        {R"({"cpu": {}})", "power table t.json: unknown part 'cpu' (core, module, sensor)"},
        {R"({"core": {"modes": {"running": {"mA": 1}, "sleeping": {"mA": 1}, "idle": {"mA": 1}}}})",
         "power table t.json: core has no mode 'idle'"},
        {R"({"core": {"modes": {"running": {"mA": 1}, "sleeping": {"mA": 1}}}})", "power table t.json has no part 'module'"},
    };
    for (const Case& c : cases) {
        try {
            PowerTable::parse(c.json, "t.json");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const PowerTableError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.json;
        }
    }
    EXPECT_THROW(PowerTable::load("/nonexistent/table.json"), PowerTableError);
}

}  // namespace
}  // namespace tracetest
