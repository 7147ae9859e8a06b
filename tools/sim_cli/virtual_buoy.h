// The virtual buoy: the firmware on the virtual board with its world around
// it (console, temperature sensor, Wi-Fi module, network, relay server and
// lab data service).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/board/board.h"
#include "sim/world/console.h"
#include "sim/world/lab_service.h"
#include "sim/world/network.h"
#include "sim/world/relay_server.h"
#include "sim/world/tcp_bridge.h"
#include "sim/world/temperature_sensor.h"
#include "sim/world/wifly_module.h"

namespace nerifon {

struct BuoyConfig {
    double temperature_c = 20.0;
    std::optional<sim::SensorTrace> sensor_trace;
    sim::WiflyFault module_fault = sim::WiflyFault::none;
    std::string relay;  // HOST:PORT of a real relay server; empty for the model
    bool allow_remote_relay = false;
    std::int64_t feed_value = 0;
};

struct BuoyCounts {
    std::uint64_t samples = 0;             // sampling lines on the console
    std::uint64_t cycles = 0;              // upload cycles the firmware finished
    std::uint64_t readings_uploaded = 0;   // sensor-database requests the relay answered with 200
    std::uint64_t relay_requests = 0;      // every request the relay received
};

class VirtualBuoy {
public:
    // Throws std::runtime_error with a one-line reason for a bad relay address.
    explicit VirtualBuoy(const BuoyConfig& config);
    ~VirtualBuoy();

    sim::Board& board() { return board_; }
    sim::Console& console() { return *console_; }
    sim::TemperatureSensor& sensor() { return *sensor_; }
    sim::WiflyModule& module() { return *module_; }
    sim::Network& network() { return *network_; }
    sim::RelayServer& relay() { return *relay_; }
    sim::LabService& lab() { return *lab_; }
    sim::TcpBridge* bridge() { return bridge_.get(); }

    // Resets the core into the firmware: clock set-up, then main.
    void power_on();
    sim::RunStatus run_for_ns(std::uint64_t ns) { return board_.run_for_ns(ns); }
    std::uint64_t now_ns() const { return board_.engine().now_ns(); }

    // Every relay request, from the model or the real server's bridge.
    const std::vector<sim::http::RequestRecord>& relay_records() const;
    BuoyCounts counts() const;

private:
    sim::Board board_;
    std::unique_ptr<sim::Console> console_;
    std::unique_ptr<sim::TemperatureSensor> sensor_;
    std::unique_ptr<sim::Network> network_;
    std::unique_ptr<sim::RelayServer> relay_;
    std::unique_ptr<sim::LabService> lab_;
    std::unique_ptr<sim::TcpBridge> bridge_;
    std::unique_ptr<sim::WiflyModule> module_;
};

}  // namespace nerifon
