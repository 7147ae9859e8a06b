// A whole upload through the module model to the relay server model, and the
// feed value query through it to the lab data service model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WiFly.h"
#include "config.h"
#include "quelion.h"
#include "sim/world/lab_service.h"
#include "sim/world/relay_server.h"
#include "wifi_board.h"

namespace {

using sim::http::QueryParam;
using wifitest::WifiBoard;

sim::WiflyConfig buoyNetwork() {
    sim::WiflyConfig config;
    config.network.ssid = WF_WLAN_SSID;
    config.network.auth = sim::WlanAuth::wep;
    config.network.secret = WF_WLAN_PASS;
    return config;
}

TEST(Upload, RelayReceivesBothRequestsOverOneConnection) {
    WifiBoard wb;
    sim::RelayServer relay(wb.network());
    sim::WiflyModule& module = wb.attach_module(buoyNetwork());
    wb.run_task([] {
        float reading = 21.25f;
        serverConf();
        quelionOpen();
        quelionSendDatof(&reading);
        sendDatoBBDDf(5, &reading);
        quelionClose();
    });

    const auto& records = wb.requests().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "/quel/rest/stats");
    EXPECT_EQ(records[0].params, (std::vector<QueryParam>{
                                     {"nid", "480213"}, {"ip", "192.168.1.8"}, {"app", "Boya"}, {"data", "21.2500"}}));
    EXPECT_EQ(records[1].path, "/Tidelog/REST/WebService/SetSensorValueById");
    EXPECT_EQ(records[1].params, (std::vector<QueryParam>{{"id", "5"}, {"value", "21.2500"}}));
    for (const auto& r : records) {
        EXPECT_EQ(r.host, "relay.boya.local");
        EXPECT_EQ(r.status, 200) << r.error;
    }
    ASSERT_EQ(wb.history().opens.size(), 1u);
    EXPECT_EQ(wb.history().opens[0].host, "relay.boya.local");
    EXPECT_EQ(wb.history().opens[0].port, 8082);
    EXPECT_EQ(wb.history().opens[0].result, sim::ConnectResult::ok);
    EXPECT_FALSE(module.connected());
}

TEST(Upload, FeedQueryReadsTheLabServiceValue) {
    WifiBoard wb;
    sim::LabService lab(wb.network());
    lab.set_feed_value(314);
    wb.attach_module(buoyNetwork());
    uint32_t dato = 0;
    wb.run_task([&] {
        static char response[WF_RESPONSE_SIZE];
        serverConf();
        quelionConf(response);
        wiflySendCommand("open " QL_HOST " 80", response, WF_DOUBLE_TIMEOUT);
        dato = quelionGetDato();
        quelionClose();
    });
    EXPECT_EQ(dato, 314u);
    ASSERT_EQ(wb.requests().records().size(), 1u);
    EXPECT_EQ(wb.requests().records()[0].path, "/rest/feed");
    EXPECT_EQ(wb.requests().records()[0].host, "lab.boya.local");
}

}  // namespace
