#include "options.h"

#include <CLI/CLI.hpp>

#include <array>

#include "sim/parse/cli.h"
#include "sim/parse/number.h"
#include "sim/world/wifly_module.h"

namespace nerifon {

namespace {

constexpr double kMinCelsius = -50.0;
constexpr double kMaxCelsius = 280.0;
constexpr double kMaxDurationNs = 1e19;
constexpr std::uint64_t kMaxPort = 65535;

struct Unit {
    const char* suffix;
    double ns;
};
// From the largest down: a compound names each unit at most once, in this order.
constexpr std::array<Unit, 5> kUnits{{{"d", 86400e9}, {"h", 3600e9}, {"m", 60e9}, {"s", 1e9}, {"ms", 1e6}}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

// The text the command line keeps for each option before it is checked.
struct Texts {
    std::string duration;
    std::string temperature;
    std::string module_fault;
};

std::string fault_lines() {
    std::string text = "Module faults (--module-fault):\n";
    for (const sim::WiflyFaultInfo& f : sim::wifly_faults()) {
        std::string name = f.name;
        name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
        text += "  " + name + f.description + "\n";
    }
    return text;
}

std::string fault_names() {
    std::string text;
    const auto faults = sim::wifly_faults();
    for (std::size_t i = 0; i < faults.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == faults.size() ? " or " : ", ") + faults[i].name;
    return text;
}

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
    app.add_option("--image", o.image,
                   "run this chip ELF (Nerifon.elf) instruction by instruction on the emulated Cortex-M3")
        ->type_name("FILE");
    app.add_flag("--realtime", o.realtime, "pace virtual time to the wall clock");
    app.add_flag("--quiet", o.quiet, "do not show the console");
    app.add_flag_callback("--no-timestamps", [&o] { o.timestamps = false; }, "show console lines without their virtual time");
    app.footer(fault_lines() +
               "\nOutputs are opened before the run; two outputs on one file, or a file another run is writing,\n"
               "are refused. SIGINT or SIGTERM ends the run at once with whole rows and the summary.\n"
               "\nExit status: 0 run completed, 1 the simulated core halted or an output could not be written,\n"
               "2 usage error or a refused image, 130 stopped by SIGINT, 143 stopped by SIGTERM.\n");
}

}  // namespace

std::optional<std::uint64_t> parse_duration_ns(const std::string& text) {
    if (!text.empty() && (is_digit(text.front()) || text.front() == '.') && !is_letter(text.back())) {
        const auto seconds = sim::parse::decimal(text);
        if (!seconds || *seconds * 1e9 > kMaxDurationNs) return std::nullopt;
        const auto ns = static_cast<std::uint64_t>(*seconds * 1e9 + 0.5);
        return ns == 0 ? std::nullopt : std::optional<std::uint64_t>(ns);
    }
    double total = 0;
    std::size_t next_unit = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        if (!is_digit(text[i]) && text[i] != '.') return std::nullopt;
        while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
        // An exponent: e, an optional sign, digits.
        if (i + 1 < text.size() && text[i] == 'e') {
            std::size_t j = i + 1;
            if (text[j] == '+' || text[j] == '-') ++j;
            if (j < text.size() && is_digit(text[j])) {
                i = j;
                while (i < text.size() && is_digit(text[i])) ++i;
            }
        }
        const auto value = sim::parse::decimal(std::string_view(text).substr(start, i - start));
        const std::size_t unit_start = i;
        while (i < text.size() && is_letter(text[i])) ++i;
        const std::string_view unit = std::string_view(text).substr(unit_start, i - unit_start);
        std::size_t u = next_unit;
        while (u < kUnits.size() && unit != kUnits[u].suffix) ++u;
        if (!value || u == kUnits.size()) return std::nullopt;
        total += *value * kUnits[u].ns;
        next_unit = u + 1;
    }
    if (!(total > 0) || total > kMaxDurationNs) return std::nullopt;
    const auto ns = static_cast<std::uint64_t>(total + 0.5);
    if (ns == 0) return std::nullopt;  // positive, but below half a nanosecond
    return ns;
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    Texts t;
    CLI::App app{"Runs the buoy firmware on the virtual LPC1768 board in virtual time.", "nerifon-sim"};
    describe(app, o, t);
    if (const std::string option = sim::parse::option_without_value(app, args); !option.empty()) {
        r.error = option + " needs a value (" + option + " VALUE or " + option + "=VALUE)";
        return r;
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        o.help = true;
        return r;
    } catch (const CLI::ParseError& e) {
        r.error = e.what();
        if (r.error.find("--") == std::string::npos && !args.empty()) r.error += " (see --help)";
        return r;
    }
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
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
    if (app.count("--module-fault") > 0) {
        if (!sim::wifly_fault_from_name(t.module_fault))
            return fail("unknown --module-fault '" + t.module_fault + "': " + fault_names());
        o.module_fault = t.module_fault;
    }
    for (const auto& [name, value] : {std::pair{"--sensor-trace", &o.sensor_trace}, {"--wire-log", &o.wire_log},
                                      {"--relay-log", &o.relay_log}, {"--reg-trace", &o.reg_trace},
                                      {"--summary-json", &o.summary_json}, {"--reg-filter", &o.reg_filter},
                                      {"--image", &o.image}}) {
        if (app.count(name) > 0 && value->empty()) return fail(std::string(name) + " needs a file");
    }
    if (app.count("--relay") > 0) {
        const auto colon = o.relay.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == o.relay.size())
            return fail("bad --relay '" + o.relay + "': use HOST:PORT");
        const auto port = sim::parse::unsigned_integer(std::string_view(o.relay).substr(colon + 1));
        if (!port || *port < 1 || *port > kMaxPort) return fail("bad --relay port in '" + o.relay + "'");
    }
    if (o.temperature_c && !o.sensor_trace.empty()) return fail("--temperature and --sensor-trace exclude each other");
    if (!o.reg_filter.empty() && o.reg_trace.empty()) return fail("--reg-filter needs --reg-trace");
    return r;
}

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
    j["temperature_c"] = o.temperature_c ? nlohmann::ordered_json(*o.temperature_c) : nlohmann::ordered_json(nullptr);
    j["sensor_trace"] = o.sensor_trace;
    j["module_fault"] = o.module_fault;
    j["relay"] = o.relay;
    j["allow_remote_relay"] = o.allow_remote_relay;
    j["wire_log"] = o.wire_log;
    j["relay_log"] = o.relay_log;
    j["reg_trace"] = o.reg_trace;
    j["reg_filter"] = o.reg_filter;
    j["summary_json"] = o.summary_json;
    j["image"] = o.image;
    j["realtime"] = o.realtime;
    j["quiet"] = o.quiet;
    j["timestamps"] = o.timestamps;
    return j;
}

sim::BuoyConfig buoy_config(const Options& o) {
    sim::BuoyConfig config;
    if (o.temperature_c) config.temperature_c = *o.temperature_c;
    if (!o.sensor_trace.empty()) config.sensor_trace = sim::SensorTrace::load(o.sensor_trace);
    config.module_fault = *sim::wifly_fault_from_name(o.module_fault);
    config.relay = o.relay;
    config.allow_remote_relay = o.allow_remote_relay;
    config.outputs = {o.wire_log, o.relay_log, o.reg_trace, o.reg_filter, o.summary_json};
    config.image = o.image;
    return config;
}

sim::RunConfig run_config(const Options& o) {
    sim::RunConfig config;
    config.duration_ns = o.duration_ns;
    config.realtime = o.realtime;
    config.quiet = o.quiet;
    config.timestamps = o.timestamps;
    config.options = options_json(o);
    return config;
}

}  // namespace nerifon
