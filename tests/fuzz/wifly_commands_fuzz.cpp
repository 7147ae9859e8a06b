// The Wi-Fi module model's command language, typed from the chip's side in
// command mode, with the network, the relay server and the lab service
// behind it. Byte 0xFE in the input stands for 300 ms of silence (the guard
// time of "$$$"), 0xFD for 3 s (a join); every other byte is typed at the
// chip's rate. Checked: command lines within the module's bound, a line
// rate the module knows, every relay-log line valid JSON, and the module
// quiet in the end (no endless output).
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_check.h"
#include "json_check.h"
#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"
#include "sim/trace/recorders.h"
#include "sim/trace/relay_log.h"
#include "sim/world/lab_service.h"
#include "sim/world/network.h"
#include "sim/world/relay_server.h"
#include "sim/world/wifly_module.h"

namespace {

constexpr std::uint32_t kClockHz = 100'000'000;
constexpr double kChipBaud = 57870.0;
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint8_t kGuardPause = 0xFE;
constexpr std::uint8_t kJoinPause = 0xFD;
constexpr std::size_t kMaxCommandLine = 256;

class ChipLine : public sim::SerialLine {
public:
    void attach(sim::SerialPeer* peer) override { peer_ = peer; }
    void send_to_chip(std::uint8_t, double) override { ++received; }
    sim::SerialPeer* peer_ = nullptr;
    std::size_t received = 0;
};

void run_for_ns(sim::Engine& engine, std::uint64_t ns) {
    const sim::Cycles end = engine.at_ns(engine.now_ns() + ns);
    while (engine.next_event() <= end) {
        engine.advance_to(engine.next_event());
        engine.run_due();
    }
    engine.advance_to(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::Engine engine(kClockHz);
    ChipLine line;
    sim::trace::Hub hub(engine);
    const sim::trace::ModuleHistory history(hub);
    const sim::trace::RequestLog requests(hub, "");
    sim::Network network(engine, hub);
    sim::RelayServer relay(network);
    sim::LabService lab(network);
    sim::WiflyConfig config;
    config.network.ssid = "Bo1";
    config.network.secret = "0123456789abcdef0123456789a";
    sim::WiflyModule module(engine, line, &network, hub, config);

    module.set_reset_line(true);
    run_for_ns(engine, 500 * kMs);
    const sim::Cycles frame = sim::SerialLine::frame_cycles(engine, kChipBaud);
    const auto type = [&](std::uint8_t byte) {
        run_for_ns(engine, engine.to_ns(frame));
        module.receive_from_chip(byte, kChipBaud);
    };
    for (char c : std::string("$$$")) type(static_cast<std::uint8_t>(c));
    run_for_ns(engine, 300 * kMs);
    FUZZ_CHECK(module.in_command_mode());

    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kGuardPause) {
            run_for_ns(engine, 300 * kMs);
        } else if (data[i] == kJoinPause) {
            run_for_ns(engine, 3000 * kMs);
        } else {
            type(data[i]);
        }
    }
    run_for_ns(engine, 20'000 * kMs);
    const std::size_t sent = line.received;
    run_for_ns(engine, 1'000 * kMs);
    FUZZ_CHECK_MSG(line.received == sent, "the module keeps sending");

    static const std::set<long> kRates{2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    FUZZ_CHECK(kRates.contains(static_cast<long>(module.baud())));
    for (const std::string& command : history.commands) FUZZ_CHECK(command.size() <= kMaxCommandLine);
    for (const auto& record : requests.records()) {
        const std::string log = sim::relay_log_line(record);
        FUZZ_CHECK_MSG(fuzz::JsonCheck::valid(log), log);
    }
    return 0;
}
