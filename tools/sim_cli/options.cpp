#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace nerifon {

const char* const kModuleFaults[] = {"none",    "absent",  "silent",  "garbage", "slow",
                                     "babbling", "refused", "dropped", nullptr};

namespace {

bool known_fault(const std::string& kind) {
    for (const char* const* f = kModuleFaults; *f != nullptr; ++f)
        if (kind == *f) return true;
    return false;
}

std::optional<double> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::uint64_t> parse_duration_ns(const std::string& text) {
    struct Unit {
        const char* suffix;
        double ns;
    };
    // "ms" before "m" and "s"; a bare number is seconds.
    static const Unit units[] = {{"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9}, {"d", 86400e9}};
    std::string number = text;
    double scale = 1e9;
    for (const Unit& u : units) {
        const std::string suffix = u.suffix;
        if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            number = text.substr(0, text.size() - suffix.size());
            scale = u.ns;
            break;
        }
    }
    const auto v = parse_number(number);
    if (!v || *v <= 0 || *v * scale > 1e19) return std::nullopt;
    const auto ns = static_cast<std::uint64_t>(*v * scale + 0.5);
    if (ns == 0) return std::nullopt;  // positive, but below half a nanosecond
    return ns;
}

ParseResult parse_options(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--no-timestamps") {
            o.timestamps = false;
        } else if (a == "--allow-remote-relay") {
            o.allow_remote_relay = true;
        } else if (a == "--duration") {
            if (!value(v)) return fail("--duration needs a value, e.g. 90s, 10m or 24h");
            auto d = parse_duration_ns(v);
            if (!d) return fail("bad --duration '" + v + "': use a positive number with s, m, h, d or ms");
            o.duration_ns = *d;
        } else if (a == "--temperature") {
            if (!value(v)) return fail("--temperature needs degrees Celsius");
            auto t = parse_number(v);
            if (!t) return fail("bad --temperature '" + v + "': not a number");
            if (*t < -50.0 || *t > 280.0) return fail("--temperature " + v + " is outside the sensor's -50 to 280 C");
            o.temperature_c = *t;
        } else if (a == "--sensor-trace") {
            if (!value(o.sensor_trace) || o.sensor_trace.empty()) return fail("--sensor-trace needs a file");
        } else if (a == "--module-fault") {
            if (!value(v)) return fail("--module-fault needs a kind");
            if (!known_fault(v))
                return fail("unknown --module-fault '" + v +
                            "': none, absent, silent, garbage, slow, babbling, refused or dropped");
            o.module_fault = v;
        } else if (a == "--relay") {
            if (!value(o.relay)) return fail("--relay needs HOST:PORT");
            const auto colon = o.relay.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == o.relay.size())
                return fail("bad --relay '" + o.relay + "': use HOST:PORT");
            auto port = parse_number(o.relay.substr(colon + 1));
            if (!port || *port < 1 || *port > 65535 || std::floor(*port) != *port)
                return fail("bad --relay port in '" + o.relay + "'");
        } else if (a == "--wire-log") {
            if (!value(o.wire_log) || o.wire_log.empty()) return fail("--wire-log needs a file");
        } else if (a == "--relay-log") {
            if (!value(o.relay_log) || o.relay_log.empty()) return fail("--relay-log needs a file");
        } else {
            return fail("unknown option '" + a + "' (see --help)");
        }
    }
    if (o.temperature_c && !o.sensor_trace.empty()) return fail("--temperature and --sensor-trace exclude each other");
    return r;
}

std::string usage() {
    return "usage: nerifon-sim [options]\n"
           "Runs the buoy firmware on the virtual LPC1768 board in virtual time.\n"
           "\n"
           "  --duration T          virtual time to run: 90s, 10m, 24h, 2d, 1500ms (default 3m)\n"
           "  --temperature C       constant water temperature in degrees Celsius (default 20)\n"
           "  --sensor-trace FILE   temperatures from a CSV file: time_s,temperature_c\n"
           "  --module-fault KIND   Wi-Fi module fault: none, absent, silent, garbage, slow,\n"
           "                        babbling, refused, dropped\n"
           "  --relay HOST:PORT     send the relay connections to a real TCP server (loopback)\n"
           "  --allow-remote-relay  let --relay name a non-loopback address\n"
           "  --wire-log FILE       CSV of every UART byte: t_ns,port,dir,byte\n"
           "  --relay-log FILE      one JSON line per HTTP request the relay received\n"
           "  --realtime            pace virtual time to the wall clock\n"
           "  --quiet               do not show the console\n"
           "  --no-timestamps       show console lines without their virtual time\n"
           "  --help, --version\n"
           "\n"
           "Exit status: 0 run completed, 1 the simulated core halted, 2 usage error.\n";
}

}  // namespace nerifon
