// One whole upload cycle on the module link, and what the relay receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buoy_run.h"
#include "buoy_texts.h"
#include "wifi_settings.h"

namespace buoytest {
namespace {

using sim::http::QueryParam;

constexpr double kCelsius = 30.6;  // raw 1000: 30.586079 C
constexpr const char* kValue = "30.5861";

struct ModuleCase {
    const char* name;
    sim::WiflyFault fault;
    bool relay_reached;
};

class UploadCycle : public ::testing::TestWithParam<ModuleCase> {
protected:
    void SetUp() override {
        sim::BuoyConfig config;
        config.temperature_c = kCelsius;
        config.module_fault = GetParam().fault;
        run_ = std::make_unique<BuoyRun>(config);
        // The first cycle ends near 30.6 s; the second sample comes at 59.4 s.
        ASSERT_TRUE(run_->run_until_ns(59 * kSecond));
    }
    std::unique_ptr<BuoyRun> run_;
};

TEST_P(UploadCycle, ModuleLinkCarriesTheWholeSequenceInOrder) {
    const std::string sent = run_->tx_text(kModulePort);
    const std::string expected = upload_cycle(kValue);
    EXPECT_EQ(redacted(sent), redacted(expected));
    EXPECT_TRUE(sent == expected) << "the key line differs";
}

TEST_P(UploadCycle, RelayReceivesBothRequestsAsSent) {
    const auto& records = run_->relay_records();
    if (!GetParam().relay_reached) {
        EXPECT_TRUE(records.empty());
        return;
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "/quel/rest/stats");
    EXPECT_EQ(records[0].params, (std::vector<QueryParam>{
                                     {"nid", "480213"}, {"ip", "192.168.1.8"}, {"app", "Boya"}, {"data", kValue}}));
    EXPECT_EQ(records[1].path, "/Tidelog/REST/WebService/SetSensorValueById");
    EXPECT_EQ(records[1].params, (std::vector<QueryParam>{{"id", "5"}, {"value", kValue}}));
    for (const auto& r : records) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.host, NERIFON_RELAY_HOST);
        EXPECT_EQ(r.status, 200) << r.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, UploadCycle,
                         ::testing::Values(ModuleCase{"Responsive", sim::WiflyFault::none, true},
                                           ModuleCase{"Silent", sim::WiflyFault::silent, true},
                                           ModuleCase{"Absent", sim::WiflyFault::absent, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace buoytest
