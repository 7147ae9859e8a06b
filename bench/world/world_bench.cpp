// Cost of the world models in one upload cycle: the Wi-Fi module through its
// reset, command mode, join, settings and one connection, and the sensor's
// samples from a trace.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "sim/world/network.h"
#include "sim/world/relay_server.h"
#include "sim/world/temperature_sensor.h"
#include "sim/world/wifly_module.h"

namespace {

constexpr double kChipBaud = 57870.0;
constexpr std::uint64_t kMs = 1'000'000;

class NullLine : public sim::SerialLine {
public:
    void attach(sim::SerialPeer* peer) override { peer_ = peer; }
    void send_to_chip(std::uint8_t, double) override { ++bytes; }
    sim::SerialPeer* peer_ = nullptr;
    std::size_t bytes = 0;
};

void run_until(sim::Engine& engine, sim::Cycles end) {
    while (engine.next_event() <= end) {
        engine.advance_to(engine.next_event());
        engine.run_due();
    }
    engine.advance_to(end);
}

void type(sim::Engine& engine, sim::WiflyModule& module, const std::string& text, std::uint64_t then_ms) {
    const sim::Cycles frame = sim::SerialLine::frame_cycles(engine, kChipBaud);
    for (char c : text) {
        run_until(engine, engine.now() + frame);
        module.receive_from_chip(static_cast<std::uint8_t>(c), kChipBaud);
    }
    run_until(engine, engine.at_ns(engine.now_ns() + then_ms * kMs));
}

void BM_ModuleUploadCycle(benchmark::State& state) {
    sim::Engine engine{100'000'000};
    sim::trace::Hub hub{engine};
    sim::Network net{engine, hub};
    sim::RelayServer relay{net};
    NullLine line;
    sim::WiflyConfig config;
    config.network.ssid = "Bo1";
    config.network.secret = "0123456789abcdef0123456789a";
    sim::WiflyModule module(engine, line, &net, hub, config);
    const std::string host = sim::kRelayAddress.host;
    const std::string open = "open " + host + " " + std::to_string(sim::kRelayAddress.port) + "\r\n";
    const std::string request = "GET /Tidelog/REST/WebService/SetSensorValueById?id=5&value=24.5000 HTTP/1.1\r\nHost: " +
                                host + "\r\n\r\n\r\n";
    for (auto _ : state) {
        module.set_reset_line(false);
        module.set_reset_line(true);
        run_until(engine, engine.at_ns(engine.now_ns() + 500 * kMs));
        type(engine, module, "$$$", 300);
        type(engine, module, "set wlan key 0123456789abcdef0123456789a\r\n", 50);
        type(engine, module, "join Bo1\r\n", 2000);
        for (const char* s : {"set ip proto 18\r\n", "set ip host 0\r\n", "set ip remote 80\r\n", "set com remote 0\r\n",
                              "set option format 0\r\n"})
            type(engine, module, s, 50);
        type(engine, module, open, 100);
        type(engine, module, request, 100);
        type(engine, module, "close\r\n", 100);
    }
    state.counters["line_bytes_per_cycle"] =
        benchmark::Counter(static_cast<double>(line.bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ModuleUploadCycle);

void BM_SensorSampleFromTrace(benchmark::State& state) {
    sim::Engine engine{100'000'000};
    sim::trace::Hub hub{engine};
    std::ostringstream csv;
    csv << "time_s,temperature_c\n";
    for (int minute = 0; minute <= 24 * 60; ++minute) csv << minute * 60 << "," << 15 + (minute % 120) / 10.0 << "\n";
    std::istringstream in(csv.str());
    sim::TemperatureSensor sensor(engine, hub);
    sensor.set_trace(sim::SensorTrace::parse(in, "day.csv"));
    const sim::AnalogSource source = sensor.source();
    sim::Cycles t = 0;
    const sim::Cycles step = engine.cycles_for_ns(59'400 * kMs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(source(t));
        t += step;
    }
}
BENCHMARK(BM_SensorSampleFromTrace);

}  // namespace
