// nerifon-sim: the buoy firmware on the virtual board, in virtual time.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "program.h"
#include "virtual_buoy.h"

namespace {
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const nerifon::ParseResult parsed = nerifon::parse_options(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "nerifon-sim: %s\n", parsed.error.c_str());
        return kExitUsage;
    }
    const nerifon::Options& o = parsed.options;
    if (o.help) {
        std::fputs(nerifon::usage().c_str(), stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("nerifon-sim %s\n", NERIFON_VERSION);
        return kExitOk;
    }

    nerifon::BuoyConfig config;
    if (o.temperature_c) config.temperature_c = *o.temperature_c;
    config.module_fault = *sim::wifly_fault_from_name(o.module_fault);
    config.relay = o.relay;
    config.allow_remote_relay = o.allow_remote_relay;
    std::unique_ptr<nerifon::VirtualBuoy> buoy;
    try {
        if (!o.sensor_trace.empty()) config.sensor_trace = sim::SensorTrace::load(o.sensor_trace);
        buoy = std::make_unique<nerifon::VirtualBuoy>(config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nerifon-sim: %s\n", e.what());
        return kExitUsage;
    }
    return nerifon::run_program(o, *buoy, stdout, stderr);
}
