/*
 * Builds the simulated world around one board, boots the firmware on it and derives the run's
 * counts from what that world recorded. The constructor wires console, sensor and Wi-Fi module to
 * the board's peripherals and puts the relay, the lab service and an optional bridge on a shared
 * network. After that, power_on() comes first and run_for_ns() advances time; counts() may be
 * called whenever figures are wanted.
 */
#include "virtual_buoy.h"

#include <stdexcept>

#include "chip/system.h"
#include "wifi_settings.h"

int firmware_main(void);

namespace nerifon {

namespace {
constexpr int kConsolePort = 3;
constexpr int kModulePort = 0;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
}  // namespace

VirtualBuoy::VirtualBuoy(const BuoyConfig& config) {
    auto& peripherals = board_.peripherals();
    console_ = std::make_unique<sim::Console>(board_.engine(), peripherals.uart(kConsolePort));

    sensor_ = std::make_unique<sim::TemperatureSensor>(board_.engine(), config.temperature_c);
    if (config.sensor_trace) sensor_->set_trace(*config.sensor_trace);
    sensor_->connect(peripherals.adc(), 0);

    // The network must exist before the relay, the lab service, the bridge and the module, which
    // are all handed it.
    network_ = std::make_unique<sim::Network>(board_.engine());
    relay_ = std::make_unique<sim::RelayServer>(*network_);
    lab_ = std::make_unique<sim::LabService>(*network_);
    lab_->set_feed_value(config.feed_value);
    if (!config.relay.empty()) {
        std::string error;
        bridge_ = sim::TcpBridge::create(*network_, config.relay, error, config.allow_remote_relay);
        if (!bridge_) throw std::runtime_error(error);
        // The bridge is routed at the address the model relay is known by, so the firmware needs
        // no other setting to reach a real server.
        bridge_->route(sim::kRelayAddress.host, sim::kRelayAddress.port);
    }

    sim::WiflyConfig module_config;
    module_config.network.ssid = NERIFON_WLAN_SSID;
    module_config.network.auth = sim::WlanAuth::wep;
    module_config.network.secret = NERIFON_WLAN_KEY;
    module_config.fault = config.module_fault;
    module_ = std::make_unique<sim::WiflyModule>(board_.engine(), peripherals.uart(kModulePort), network_.get(),
                                                 module_config);
    module_->connect_reset_line(peripherals.gpio());
}

VirtualBuoy::~VirtualBuoy() = default;

void VirtualBuoy::power_on() {
    board_.boot([] {
        SystemInit();
        firmware_main();
    });
}

const std::vector<sim::http::RequestRecord>& VirtualBuoy::relay_records() const {
    return bridge_ ? bridge_->records() : relay_->records();
}

// Recounted from the stored lines and records on each call, so repeated calls do not add up. The
// prefixes must match the firmware's console text exactly; rewording it there would leave these
// counts at zero.
BuoyCounts VirtualBuoy::counts() const {
    BuoyCounts c;
    for (const sim::ConsoleLine& line : console_->lines()) {
        if (starts_with(line.text, "Leido Sensor")) ++c.samples;
        if (starts_with(line.text, "Enviado Sensor")) ++c.cycles;
    }
    for (const sim::http::RequestRecord& r : relay_records()) {
        ++c.relay_requests;
        // A matching request answered with 500 raises relay_requests but not readings_uploaded.
        if (r.status == 200 && r.path == "/Tidelog/REST/WebService/SetSensorValueById") ++c.readings_uploaded;
    }
    return c;
}

}  // namespace nerifon
