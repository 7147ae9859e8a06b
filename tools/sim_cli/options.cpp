/*
 * Turns the command line into an Options value, merges a scenario's settings into it and converts
 * the result into the configurations of the buoy and of the run. describe ties each option either
 * to a field of Options or, where the text still needs checking, to a string in Texts, which
 * parse_options then converts or refuses with a message. The names of the options given are
 * recorded, so that apply_scenario can let the command line win. The conversions at the end rely
 * on the checks before them and dereference lookups without testing, so the order is parse, apply,
 * convert.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <array>

#include "sim/parse/cli.h"
#include "sim/parse/duration.h"
#include "sim/parse/number.h"
#include "sim/world/wifly_module.h"

namespace nerifon {

namespace {

// The limits for --temperature; its help and error texts spell out the same numbers and must
// change with them.
constexpr double kMinCelsius = -50.0;
constexpr double kMaxCelsius = 280.0;
constexpr std::uint64_t kMaxPort = 65535;

// The text the command line keeps for each option before it is checked.
struct Texts {
    // Values kept as text let parse_options give its own messages, with the user's wording quoted,
    // instead of the library's conversion errors.
    std::string duration;
    std::string temperature;
    std::string module_fault;
    std::string vcd_window;
    std::string timeline_window;
    std::string battery_mah;
    std::string module_profile;
    std::string gdb_port;
};

std::string fault_lines() {
    std::string text = "Module faults (--module-fault):\n";
    for (const sim::WiflyFaultInfo& f : sim::wifly_faults()) {
        std::string name = f.name;
        // Pads each name to at least 12 characters and leaves two spaces after a long one: a name
        // of 4 letters fills 12, one of 11 letters fills 13.
        name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
        text += "  " + name + f.description + "\n";
    }
    return text;
}

std::string fault_names() {
    std::string text;
    const auto faults = sim::wifly_faults();
    // Joins the names with commas and puts "or" before the last: three of them read "a, b or c".
    for (std::size_t i = 0; i < faults.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == faults.size() ? " or " : ", ") + faults[i].name;
    return text;
}

// The app stores references to the fields of o and t, so both must outlive its use. parse_options
// and usage both call this, which keeps the help in step with what is accepted.
void describe(CLI::App& app, Options& o, Texts& t) {
    app.get_formatter()->column_width(30);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_flag("--version", o.version, "print the version and exit");
    app.add_option("--duration", t.duration,
                   "virtual time to run: 90s, 10m, 24h, 2d, 1500ms, 1h30m; bare number: s (default 3m)")
        ->type_name("T");
    app.add_option("--temperature", t.temperature,
                   "constant water temperature in degrees Celsius, -50 to 280 (default 20)")
        ->type_name("C");
    app.add_option("--sensor-trace", o.sensor_trace, "temperatures from a CSV file: time_s,temperature_c")
        ->type_name("FILE");
    app.add_option("--module-fault", t.module_fault, "Wi-Fi module fault, one of those below (default none)")
        ->type_name("KIND");
    app.add_option("--module-profile", t.module_profile,
                   "lenient (default) or strict: a module as strict as a real one where the firmware assumes more")
        ->type_name("NAME");
    app.add_option("--scenario", o.scenario,
                   "a TOML file of actions and expectations; its [run] settings yield to the command line's")
        ->type_name("FILE");
    app.add_option("--relay", o.relay, "send the relay connections to a real TCP server (loopback)")
        ->type_name("HOST:PORT");
    app.add_flag("--allow-remote-relay", o.allow_remote_relay, "let --relay name a non-loopback address");
    app.add_option("--wire-log", o.wire_log, "CSV of every UART byte: t_ns,port,dir,byte")->type_name("FILE");
    app.add_option("--relay-log", o.relay_log, "one JSON line per HTTP request the relay answered")
        ->type_name("FILE");
    app.add_option("--reg-trace", o.reg_trace,
                   "CSV per register access (width in bits): t_ns,rw,width,address,register,value")
        ->type_name("FILE");
    app.add_option("--reg-filter", o.reg_filter,
                   "only this block (UART0, SYSCON...) or range (0xFIRST-0xLAST, 0xBASE+0xSIZE)")
        ->type_name("WHAT");
    app.add_option("--summary-json", o.summary_json, "the summary as one JSON object, with the options of the run")
        ->type_name("FILE");
    app.add_option("--vcd", o.vcd,
                   "waveform (VCD, ns) of the UART lines, P0.22, interrupts, BASEPRI, tasks, module; FILE.gtkw beside it")
        ->type_name("FILE");
    app.add_option("--vcd-window", t.vcd_window, "only this span of the run in the VCD: 10m-11m, 0-90s")
        ->type_name("FROM-TO");
    app.add_option("--timeline", o.timeline,
                   "SVG picture of tasks, console, UART0 bursts, module and relay (default: first upload cycle)")
        ->type_name("FILE");
    app.add_option("--timeline-window", t.timeline_window, "this span of the run in the timeline instead")
        ->type_name("FROM-TO");
    app.add_option("--power-table", o.power_table, "currents per power mode (JSON) instead of the built-in datasheet table")
        ->type_name("FILE");
    app.add_option("--battery-mah", t.battery_mah, "battery capacity: the summary gives the days it lasts")
        ->type_name("MAH");
    app.add_option("--image", o.image,
                   "run this chip ELF (Nerifon.elf) instruction by instruction on the emulated Cortex-M3")
        ->type_name("FILE");
    app.add_option("--gdb", t.gdb_port,
                   "with --image: a GDB server on 127.0.0.1:PORT (0: a free port, printed); time stands still "
                   "while the debugger holds the core")
        ->type_name("PORT");
    app.add_flag("--gdb-wait", o.gdb_wait, "hold the core at reset until a debugger attaches; a lost debugger ends the run");
    app.add_flag("--allow-remote-gdb", o.allow_remote_gdb, "let --gdb listen on every interface, not only loopback");
    app.add_flag("--realtime", o.realtime, "pace virtual time to the wall clock");
    app.add_flag("--quiet", o.quiet, "do not show the console");
    // A callback is needed because the field has the opposite sense: giving the flag turns
    // timestamps off.
    app.add_flag_callback("--no-timestamps", [&o] { o.timestamps = false; }, "show console lines without their virtual time");
    app.footer(fault_lines() +
               "\nOutputs are opened before the run; two outputs on one file, or a file another run is writing,\n"
               "are refused. SIGINT or SIGTERM ends the run at once with whole rows and the summary.\n"
               "\nExit status: 0 run completed, 1 the simulated core halted or an output could not be written,\n"
               "2 usage error (a scenario's error as FILE:LINE: key: reason) or a refused image,\n"
               "3 an expectation of the scenario failed, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n");
}

}  // namespace

std::optional<std::uint64_t> parse_duration_ns(const std::string& text) { return sim::parse::duration_ns(text); }

// Needs exactly one dash, so "0-90s" gives 0 and 90000000000, while "1m-2m-3m" and text without a
// dash give nothing. Whether the end lies after the start is left to parse_options, which can then
// name the option in its message.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_window_ns(const std::string& text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return std::nullopt;
    const std::string from_text = text.substr(0, dash);
    const std::string to_text = text.substr(dash + 1);
    // A bare 0 is taken without the duration parser, so that a window can begin at the start of
    // the run whatever that parser makes of zero.
    std::optional<std::uint64_t> from = from_text == "0" ? std::optional<std::uint64_t>(0) : parse_duration_ns(from_text);
    const std::optional<std::uint64_t> to = parse_duration_ns(to_text);
    if (!from || !to) return std::nullopt;
    return std::pair{*from, *to};
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    Texts t;
    CLI::App app{"Runs the buoy firmware on the virtual LPC1768 board in virtual time.", "nerifon-sim"};
    describe(app, o, t);
    // Done before the parse, so a missing value is reported with both accepted spellings.
    if (const std::string option = sim::parse::option_without_value(app, args); !option.empty()) {
        r.error = option + " needs a value (" + option + " VALUE or " + option + "=VALUE)";
        return r;
    }
    // CLI11's parse of a vector takes the arguments from the back, so they are handed over in
    // reverse; in their natural order options and values would be mismatched.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return r;
    } catch (const CLI::ParseError& e) {
        r.error = e.what();
        // A message that names no option gets a pointer to the help; one that already contains
        // "--" says enough.
        if (r.error.find("--") == std::string::npos && !args.empty()) r.error += " (see --help)";
        return r;
    }
    // Records the message and returns the result as it stands, with the options filled only up to
    // the failed check. Callers must look at error first.
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    // count tells an option that was given from one left out, so an explicit empty value is
    // refused here instead of passing as the default.
    if (app.count("--duration") > 0) {
        const auto d = parse_duration_ns(t.duration);
        if (!d)
            return fail("bad --duration '" + t.duration +
                        "': use a positive number with d, h, m, s or ms, or a compound such as 1h30m");
        o.duration_ns = *d;
    }
    if (app.count("--temperature") > 0) {
        const auto c = sim::parse::decimal(t.temperature);
        if (!c) return fail("bad --temperature '" + t.temperature + "': not a number");
        if (*c < kMinCelsius || *c > kMaxCelsius)
            return fail("--temperature " + t.temperature + " is outside the sensor's -50 to 280 C");
        o.temperature_c = *c;
    }
    // get_lnames gives names without dashes, so they are put back: "duration" is stored as
    // "--duration", the form apply_scenario asks for. This relies on the first long name being the
    // one used there.
    for (const CLI::Option* option : app.get_options())
        if (option->count() > 0 && !option->get_lnames().empty()) o.given.insert("--" + option->get_lnames().front());
    if (app.count("--module-profile") > 0) {
        // The name stays text in Options, but only a known one gets past this point; buoy_config
        // looks it up again without testing the result.
        if (!sim::wifly_profile_from_name(t.module_profile))
            return fail("unknown --module-profile '" + t.module_profile + "': lenient or strict");
        o.module_profile = t.module_profile;
    }
    if (app.count("--module-fault") > 0) {
        if (!sim::wifly_fault_from_name(t.module_fault))
            return fail("unknown --module-fault '" + t.module_fault + "': " + fault_names());
        o.module_fault = t.module_fault;
    }
    // An empty string means "not wanted" in these fields, so an option given an empty value would
    // be silently ignored. It is refused instead.
    for (const auto& [name, value] : {std::pair{"--sensor-trace", &o.sensor_trace}, {"--wire-log", &o.wire_log},
                                      {"--relay-log", &o.relay_log}, {"--reg-trace", &o.reg_trace},
                                      {"--summary-json", &o.summary_json}, {"--reg-filter", &o.reg_filter},
                                      {"--vcd", &o.vcd}, {"--timeline", &o.timeline},
                                      {"--power-table", &o.power_table}, {"--scenario", &o.scenario},
                                      {"--image", &o.image}}) {
        if (app.count(name) > 0 && value->empty()) return fail(std::string(name) + " needs a file");
    }
    if (app.count("--relay") > 0) {
        // The last colon separates the port, so a host may contain colons itself: "[::1]:80"
        // splits into "[::1]" and "80". A colon at either end means that the host or the port is
        // missing.
        const auto colon = o.relay.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == o.relay.size())
            return fail("bad --relay '" + o.relay + "': use HOST:PORT");
        const auto port = sim::parse::unsigned_integer(std::string_view(o.relay).substr(colon + 1));
        // Port 0 is refused here since a connection needs a real port, while --gdb below accepts
        // it. The relay text is only checked and stays whole in the options.
        if (!port || *port < 1 || *port > kMaxPort) return fail("bad --relay port in '" + o.relay + "'");
    }
    if (app.count("--gdb") > 0) {
        const auto port = sim::parse::unsigned_integer(t.gdb_port);
        if (!port || *port > kMaxPort) return fail("bad --gdb port '" + t.gdb_port + "': 0 to 65535");
        if (o.image.empty())
            return fail("--gdb needs --image (the host build runs the firmware as native code: debug it with "
                        "gdb --args nerifon-sim ...)");
        // The cast cannot cut anything off, as the value was just checked to be at most 65535.
        o.gdb_port = static_cast<std::uint16_t>(*port);
    }
    // Has to follow the --gdb block, which sets the port. The test asks whether a port is present,
    // so --gdb 0 satisfies it.
    if ((o.gdb_wait || o.allow_remote_gdb) && !o.gdb_port)
        return fail(std::string(o.gdb_wait ? "--gdb-wait" : "--allow-remote-gdb") + " needs --gdb");
    if (o.temperature_c && !o.sensor_trace.empty()) return fail("--temperature and --sensor-trace exclude each other");
    if (!o.reg_filter.empty() && o.reg_trace.empty()) return fail("--reg-filter needs --reg-trace");
    // Both windows follow the same rules, so one loop checks them. It stands after the --duration
    // block because the limits depend on the length of the run.
    const std::pair<const char*, std::string*> windows[] = {{"--vcd-window", &t.vcd_window},
                                                            {"--timeline-window", &t.timeline_window}};
    for (const auto& [name, text] : windows) {
        if (app.count(name) == 0) continue;
        const auto w = parse_window_ns(*text);
        if (!w)
            return fail(std::string("bad ") + name + " '" + *text +
                        "': use FROM-TO with durations as --duration takes them, e.g. 10m-11m or 0-90s");
        if (w->second <= w->first) return fail(std::string(name) + " '" + *text + "' ends before it starts");
        // The start must lie before the end of the run, but the window may end exactly with it: in
        // a run of 10m, 9m-10m is accepted and 10m-11m is refused.
        if (w->first >= o.duration_ns || w->second > o.duration_ns)
            return fail(std::string(name) + " '" + *text + "' lies outside the run of " +
                        (app.count("--duration") > 0 ? t.duration : std::string("3m")));
        // Wrapping the name in a string_view compares the characters; two const char pointers
        // would be compared by address.
        if (std::string_view(name) == "--vcd-window") {
            o.vcd_from_ns = w->first;
            o.vcd_to_ns = w->second;
        } else {
            o.timeline_from_ns = w->first;
            o.timeline_to_ns = w->second;
        }
    }
    // Checked after the loop, when a window that is present is known to be valid; without its
    // output file it would have no effect.
    if (o.vcd_from_ns && o.vcd.empty()) return fail("--vcd-window needs --vcd");
    if (o.timeline_from_ns && o.timeline.empty()) return fail("--timeline-window needs --timeline");
    if (app.count("--battery-mah") > 0) {
        const auto mah = sim::parse::decimal(t.battery_mah);
        // Written as not greater than zero so that NaN, for which every comparison is false, is
        // refused along with 0 and negative numbers.
        if (!mah || !(*mah > 0)) return fail("bad --battery-mah '" + t.battery_mah + "': a positive number of mAh");
        o.battery_mah = *mah;
    }
    return r;
}

void apply_scenario(Options& o, const sim::Scenario& scenario) {
    const sim::ScenarioSettings& s = scenario.settings;
    // A setting is free when its option was not on the command line. Giving an option its default
    // value still counts as given: --duration 3m holds against a scenario that asks for another
    // length.
    const auto free = [&o](const char* option) { return !o.given.contains(option); };
    if (s.duration_ns && free("--duration")) o.duration_ns = *s.duration_ns;
    // Temperature and trace are two ways to set the same input, so either option on the command
    // line blocks both settings. With --temperature 5 a scenario's trace is ignored too, which
    // keeps the rule that the two exclude each other.
    if (free("--temperature") && free("--sensor-trace")) {
        if (s.temperature_c) o.temperature_c = s.temperature_c;
        if (s.sensor_trace) o.sensor_trace = *s.sensor_trace;
    }
    if (s.module_fault && free("--module-fault")) o.module_fault = sim::to_string(*s.module_fault);
    if (s.module_profile && free("--module-profile")) o.module_profile = sim::to_string(*s.module_profile);
    // These have no command-line option, so they are copied without asking; a scenario that sets
    // no loss gets 0.
    o.feed_value = s.feed_value;
    o.latency_ns = s.latency_ns;
    o.loss = s.loss.value_or(0.0);
    if (s.network_security) o.network_security = *s.network_security == sim::WlanAuth::open ? "open" : "wep";
    // Comes last because it needs the final duration, which may be the command line's or the
    // scenario's.
    sim::check_scenario_times(scenario, o.duration_ns);
}

// The options and texts here are throwaway targets: describe needs something to bind to, but
// nothing is parsed.
std::string usage() {
    Options o;
    Texts t;
    CLI::App app{"Runs the buoy firmware on the virtual LPC1768 board in virtual time.", "nerifon-sim"};
    describe(app, o, t);
    return app.help();
}

nlohmann::ordered_json options_json(const Options& o) {
    nlohmann::ordered_json j;
    j["duration_ns"] = o.duration_ns;
    // An option that was not set is written as null instead of a default, so a reader of the
    // summary can tell the two apart.
    j["temperature_c"] = o.temperature_c ? nlohmann::ordered_json(*o.temperature_c) : nlohmann::ordered_json(nullptr);
    j["sensor_trace"] = o.sensor_trace;
    j["module_fault"] = o.module_fault;
    j["module_profile"] = o.module_profile;
    j["scenario"] = o.scenario;
    j["feed_value"] = o.feed_value ? nlohmann::ordered_json(*o.feed_value) : nlohmann::ordered_json(nullptr);
    j["latency_ns"] = o.latency_ns ? nlohmann::ordered_json(*o.latency_ns) : nlohmann::ordered_json(nullptr);
    j["loss"] = o.loss;
    j["network_security"] = o.network_security;
    j["relay"] = o.relay;
    j["allow_remote_relay"] = o.allow_remote_relay;
    j["wire_log"] = o.wire_log;
    j["relay_log"] = o.relay_log;
    j["reg_trace"] = o.reg_trace;
    j["reg_filter"] = o.reg_filter;
    j["summary_json"] = o.summary_json;
    j["vcd"] = o.vcd;
    // Testing the start is enough before both are dereferenced, because parse_options sets the two
    // ends of a window together. The timeline's window below follows the same rule.
    j["vcd_window_ns"] = o.vcd_from_ns ? nlohmann::ordered_json::array({*o.vcd_from_ns, *o.vcd_to_ns})
                                       : nlohmann::ordered_json(nullptr);
    j["timeline"] = o.timeline;
    j["timeline_window_ns"] = o.timeline_from_ns
                                  ? nlohmann::ordered_json::array({*o.timeline_from_ns, *o.timeline_to_ns})
                                  : nlohmann::ordered_json(nullptr);
    j["power_table"] = o.power_table;
    j["battery_mah"] = o.battery_mah ? nlohmann::ordered_json(*o.battery_mah) : nlohmann::ordered_json(nullptr);
    j["image"] = o.image;
    j["gdb_port"] = o.gdb_port ? nlohmann::ordered_json(*o.gdb_port) : nlohmann::ordered_json(nullptr);
    j["gdb_wait"] = o.gdb_wait;
    j["allow_remote_gdb"] = o.allow_remote_gdb;
    j["realtime"] = o.realtime;
    j["quiet"] = o.quiet;
    j["timestamps"] = o.timestamps;
    return j;
}

sim::BuoyConfig buoy_config(const Options& o) {
    sim::BuoyConfig config;
    // Without a value the default of BuoyConfig stays in force; the same holds for feed_value and
    // the power table below.
    if (o.temperature_c) config.temperature_c = *o.temperature_c;
    // Trace and power table are read here, so this function can fail on a bad file; main.cpp calls
    // it inside a try block.
    if (!o.sensor_trace.empty()) config.sensor_trace = sim::SensorTrace::load(o.sensor_trace);
    // Dereferenced without a test: the name was checked by parse_options or came from to_string in
    // apply_scenario. An Options value filled in some other way must hold known names as well.
    config.module_fault = *sim::wifly_fault_from_name(o.module_fault);
    config.module_profile = *sim::wifly_profile_from_name(o.module_profile);
    // Any text other than "open" selects WEP.
    config.network_security = o.network_security == "open" ? sim::WlanAuth::open : sim::WlanAuth::wep;
    config.latency_ns = o.latency_ns;
    config.loss = o.loss;
    if (o.feed_value) config.feed_value = *o.feed_value;
    config.relay = o.relay;
    config.allow_remote_relay = o.allow_remote_relay;
    // The relay keeps virtual time unless the run is paced to the wall clock.
    config.relay_in_virtual_time = !o.realtime;
    // The values are matched by position, so their order must follow the members of the outputs
    // type. As all five come from strings, the compiler would not notice a swap.
    config.outputs = {o.wire_log, o.relay_log, o.reg_trace, o.reg_filter, o.summary_json};
    config.views.vcd = o.vcd;
    // The VCD's start falls back to 0, the beginning of the run, while the timeline's stays empty,
    // since without a window the timeline picks the first upload cycle.
    config.views.vcd_from_ns = o.vcd_from_ns.value_or(0);
    config.views.vcd_to_ns = o.vcd_to_ns;
    config.views.timeline = o.timeline;
    config.views.timeline_from_ns = o.timeline_from_ns;
    config.views.timeline_to_ns = o.timeline_to_ns;
    if (!o.power_table.empty()) config.power_table = sim::trace::PowerTable::load(o.power_table);
    config.battery_mah = o.battery_mah;
    config.image = o.image;
    return config;
}

sim::RunConfig run_config(const Options& o) {
    sim::RunConfig config;
    config.duration_ns = o.duration_ns;
    config.realtime = o.realtime;
    config.quiet = o.quiet;
    config.timestamps = o.timestamps;
    // A snapshot of the options as they are now, so this has to be called after apply_scenario for
    // the summary to show the settings the run really used.
    config.options = options_json(o);
    return config;
}

}  // namespace nerifon
