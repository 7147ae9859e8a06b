// nerifon-sim: the buoy firmware on the virtual board, in virtual time.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "sim/buoy/run.h"
#include "sim/gdb/gdb_server.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    nerifon::ParseResult parsed = nerifon::parse_options(args);
    // An error is tested before help and version, and the options are used only once it is empty,
    // since a failed parse can leave them partly filled.
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "nerifon-sim: %s\n", parsed.error.c_str());
        return sim::kExitUsage;
    }
    nerifon::Options& o = parsed.options;
    if (o.help) {
        std::fputs(nerifon::usage().c_str(), stdout);
        return sim::kExitOk;
    }
    if (o.version) {
        std::printf("nerifon-sim %s\n", NERIFON_VERSION);
        return sim::kExitOk;
    }
    std::optional<sim::Scenario> scenario;
    if (!o.scenario.empty()) {
        try {
            scenario = sim::load_scenario(o.scenario);
            // This must come before buoy_config, ScenarioRun and run_config, which all read the
            // options after the scenario's settings have been merged in.
            nerifon::apply_scenario(o, *scenario);
        } catch (const sim::ScenarioError& e) {
            // The message goes out without the program's name, as the help describes it in the
            // form FILE:LINE: key: reason.
            std::fprintf(stderr, "%s\n", e.what());
            return sim::kExitUsage;
        }
    }
    // The debugger server and the scenario run are built on a reference to the buoy. Being
    // declared after it, they are destroyed before it.
    std::unique_ptr<sim::Buoy> buoy;
    try {
        // Building the configuration may load files, so it stands inside the try block and a bad
        // file ends with the usage status.
        buoy = std::make_unique<sim::Buoy>(nerifon::buoy_config(o));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nerifon-sim: %s\n", e.what());
        return sim::kExitUsage;
    }
    std::unique_ptr<sim::gdb::GdbServer> gdb;
    // The test is for a port having been given, not for its value: 0 is valid and asks for a free
    // port.
    if (o.gdb_port) {
        try {
            gdb = std::make_unique<sim::gdb::GdbServer>(*buoy, sim::gdb::ServerOptions{*o.gdb_port, o.gdb_wait, o.allow_remote_gdb},
                                                        stderr);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "nerifon-sim: %s\n", e.what());
            return sim::kExitUsage;
        }
    }
    std::unique_ptr<sim::ScenarioRun> scenario_run;
    if (scenario) scenario_run = std::make_unique<sim::ScenarioRun>(*buoy, *scenario, o.duration_ns);
    sim::RunConfig run = nerifon::run_config(o);
    // Null when no --gdb was given.
    run.control = gdb.get();
    return sim::run_buoy(run, *buoy, stdout, stderr, scenario_run.get());
}
