/*
 * Turns the TOML text of a scenario into a Scenario of settings, timed actions and expectations,
 * and refuses the first problem it meets with a ScenarioError that names file, line and key.
 * Loading reads the file and hands its text to the parser, which gives each table its own Reader;
 * the read functions pull out the keys they know, and a closing call to done refuses the rest.
 * Once all tables are read, overlapping actions are refused and the times are noted with their
 * lines. Those times are compared with the run's duration in a separate call, since the duration
 * is passed in by the caller.
 */
#include "sim/buoy/scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "sim/parse/duration.h"

namespace sim {

namespace {

// Both ends are accepted. The error text in check_celsius spells these limits out, so the two must
// change together.
constexpr double kMinCelsius = -50.0;
constexpr double kMaxCelsius = 280.0;
constexpr double kNsPerSecond = 1e9;

// For error messages only: 1'500'000'000 ns reads "1.5 s".
std::string duration_text(std::uint64_t ns) {
    std::ostringstream text;
    text << static_cast<double>(ns) / kNsPerSecond << " s";
    return text.str();
}

// Reads one table's keys, each at most once, and refuses the keys it did not read.
class Reader {
public:
    Reader(const std::string& file, const toml::table& table, std::string prefix)
        : file_(file), table_(table), prefix_(std::move(prefix)) {}

    // Takes the line and the full key name as given, so callers pass name(key). The result reads
    // like "storm.toml:12: action.until: must be after at".
    [[noreturn]] void fail(int line, const std::string& key, const std::string& reason) const {
        throw ScenarioError(file_ + ":" + std::to_string(line) + ": " + key + ": " + reason);
    }
    // Takes the bare key and adds the table's prefix and the key's line itself.
    [[noreturn]] void fail(const std::string& key, const std::string& reason) const {
        fail(line_of(key), name(key), reason);
    }

    int line() const { return static_cast<int>(table_.source().begin.line); }
    // Falls back to the table's own line when the key is absent, so the error for a missing key
    // still points at the right table.
    int line_of(const std::string& key) const {
        const toml::node* node = table_.get(key);
        return node != nullptr ? static_cast<int>(node->source().begin.line) : line();
    }
    bool has(const std::string& key) const { return table_.contains(key); }
    std::string name(const std::string& key) const { return prefix_.empty() ? key : prefix_ + "." + key; }

    // Marks the key as read whether or not it is present. The typed getters below all come through
    // here, which is what lets done tell known keys from unknown ones.
    const toml::node* take(const std::string& key) {
        read_.insert(key);
        return table_.get(key);
    }

    // The getters share one pattern: an absent key gives nothing, a value of the wrong type is an
    // error at the key's line.
    std::optional<std::string> string(const std::string& key) {
        const toml::node* node = take(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_string()) fail(key, "must be a string");
        return node->value<std::string>();
    }
    std::string required_string(const std::string& key) {
        auto value = string(key);
        if (!value) fail(line(), name(key), "missing");
        return *value;
    }
    std::optional<bool> boolean(const std::string& key) {
        const toml::node* node = take(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_boolean()) fail(key, "must be true or false");
        return node->value<bool>();
    }
    // Accepts integers as well as floats, so both 20 and 20.5 will do for a temperature.
    std::optional<double> number(const std::string& key) {
        const toml::node* node = take(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_number()) fail(key, "must be a number");
        return node->value<double>();
    }
    std::optional<std::int64_t> integer(const std::string& key) {
        const toml::node* node = take(key);
        if (node == nullptr) return std::nullopt;
        if (!node->is_integer()) fail(key, "must be an integer");
        return node->value<std::int64_t>();
    }
    // The sign is checked before the cast, which would otherwise turn -1 into a huge count.
    std::optional<std::uint64_t> count(const std::string& key) {
        const auto value = integer(key);
        if (value && *value < 0) fail(key, "must not be negative");
        return value ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*value)) : std::nullopt;
    }
    // A time from the run's start: a duration text, or seconds as a number.
    std::optional<std::uint64_t> time(const std::string& key, parse::Zero zero = parse::Zero::allowed) {
        const toml::node* node = take(key);
        if (node == nullptr) return std::nullopt;
        std::optional<std::uint64_t> ns;
        if (node->is_string()) {
            // A text that does not parse leaves ns empty and is refused below with the same
            // message as a number out of range.
            ns = parse::duration_ns(*node->value<std::string>(), zero);
        } else if (node->is_number()) {
            const double seconds = *node->value<double>();
            // The bound of 1e19 ns stays below the 64-bit limit of about 1.8e19, so the cast
            // cannot overflow. NaN fails the first comparison and is refused too. Adding 0.5
            // rounds to the nearest nanosecond: 1.5 gives 1'500'000'000.
            if (seconds >= 0 && seconds * kNsPerSecond <= 1e19 && (seconds > 0 || zero == parse::Zero::allowed))
                ns = static_cast<std::uint64_t>(seconds * kNsPerSecond + 0.5);  // NOLINT(bugprone-incorrect-roundings): not negative
        } else {
            fail(key, "must be a duration such as \"90s\", \"1h30m\" or a number of seconds");
        }
        if (!ns) fail(key, "bad duration: use a number with d, h, m, s or ms, or a compound such as 1h30m");
        return ns;
    }
    // Maps a text to a value through from_name, which returns nothing for an unknown name; names
    // is only the list shown in the error.
    template <typename T>
    std::optional<T> choice(const std::string& key, std::optional<T> (*from_name)(std::string_view),
                            const std::string& names) {
        const auto text = string(key);
        if (!text) return std::nullopt;
        const auto value = from_name(*text);
        if (!value) fail(key, "unknown value \"" + *text + "\": " + names);
        return value;
    }

    // Every key of the table was read.
    void done() const {
        // Call this after the last read. It catches misspelt keys, and also keys that belong to
        // another kind: celsius in a relay action was never taken, so it is reported as unknown.
        for (const auto& [key, node] : table_) {
            const std::string k(key.str());
            if (!read_.contains(k)) fail(static_cast<int>(key.source().begin.line), name(k), "unknown key");
        }
    }

private:
    // The file name and the table are held by reference, so both must outlive the Reader.
    const std::string& file_;
    const toml::table& table_;
    std::string prefix_;
    std::set<std::string> read_;
};

std::string fault_names() {
    std::string text;
    for (const WiflyFaultInfo& f : wifly_faults()) text += (text.empty() ? "" : ", ") + std::string(f.name);
    return text;
}

std::optional<WlanAuth> security_from_name(std::string_view name) {
    if (name == "open") return WlanAuth::open;
    if (name == "wep") return WlanAuth::wep;
    return std::nullopt;
}

// Linear search by exact, case-sensitive name; no match gives nothing and leaves the error to the
// caller, which knows the key and its line.
template <typename T>
std::optional<T> from_table(std::string_view name, std::initializer_list<std::pair<const char*, T>> table) {
    for (const auto& [n, value] : table)
        if (name == n) return value;
    return std::nullopt;
}

std::optional<ActionKind> action_kind(std::string_view name) {
    return from_table<ActionKind>(name, {{"module_fault", ActionKind::module_fault},
                                         {"module_power", ActionKind::module_power},
                                         {"relay", ActionKind::relay},
                                         {"network", ActionKind::network},
                                         {"temperature", ActionKind::temperature},
                                         {"adc", ActionKind::adc},
                                         {"feed_value", ActionKind::feed_value}});
}
// Only for the error message; a kind added to the table above has to be added here as well.
constexpr const char* kActionKinds = "module_fault, module_power, relay, network, temperature, adc, feed_value";

std::optional<ExpectKind> expect_kind(std::string_view name) {
    return from_table<ExpectKind>(name, {{"console", ExpectKind::console},
                                         {"figure", ExpectKind::figure},
                                         {"no_halt", ExpectKind::no_halt},
                                         {"readings", ExpectKind::readings}});
}
constexpr const char* kExpectKinds = "console, figure, no_halt, readings";

// The key is passed in because the settings call it temperature and the actions celsius.
void check_celsius(Reader& r, const std::string& key, double c) {
    if (c < kMinCelsius || c > kMaxCelsius) r.fail(key, "outside the sensor's -50 to 280 C");
}

// Absent keys leave their setting empty instead of filling in a default, so the caller can still
// tell what the scenario chose.
void read_settings(Reader& r, Scenario& s, const std::filesystem::path& folder) {
    ScenarioSettings& st = s.settings;
    st.duration_ns = r.time("duration", parse::Zero::refused);
    st.temperature_c = r.number("temperature");
    if (st.temperature_c) check_celsius(r, "temperature", *st.temperature_c);
    if (auto trace = r.string("sensor_trace")) {
        // Joined to the folder, an empty name would give the folder itself.
        if (trace->empty()) r.fail("sensor_trace", "needs a file");
        const std::filesystem::path p(*trace);
        // A relative path is taken from the scenario file's folder, not the working directory:
        // "trace.csv" named in "runs/storm.toml" becomes "runs/trace.csv".
        st.sensor_trace = (p.is_absolute() ? p : folder / p).string();
    }
    if (st.temperature_c && st.sensor_trace) r.fail("sensor_trace", "excludes temperature");
    st.module_fault = r.choice<WiflyFault>("module_fault", wifly_fault_from_name, fault_names());
    st.module_profile = r.choice<WiflyProfile>("module_profile", wifly_profile_from_name, "lenient or strict");
    st.feed_value = r.integer("feed_value");
    st.latency_ns = r.time("latency");
    st.loss = r.number("loss");
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (st.loss && !(*st.loss >= 0.0 && *st.loss <= 1.0)) r.fail("loss", "must be a share from 0 to 1");
    st.network_security = r.choice<WlanAuth>("network_security", security_from_name, "wep or open");
    r.done();
}

// The one key that says what a state action does.
template <typename T>
T state_of(Reader& r, std::initializer_list<std::pair<const char*, T>> names) {
    // The list of valid names in the error is built from the same table that is searched, so the
    // two cannot drift apart.
    const std::string text = r.required_string("state");
    std::string list;
    for (const auto& [n, v] : names) list += (list.empty() ? "" : " or ") + std::string(n);
    const auto value = from_table<T>(text, names);
    if (!value) r.fail("state", "unknown value \"" + text + "\": " + list);
    return *value;
}

// Reads the keys common to all actions first, then those of its kind, and leaves it to done to
// refuse the others. An action with until is a span; without it, the action is set at an instant.
ScenarioAction read_action(Reader& r) {
    ScenarioAction a;
    a.line = r.line();
    const std::string kind = r.required_string("kind");
    const auto k = action_kind(kind);
    if (!k) r.fail("kind", "unknown action \"" + kind + "\": " + kActionKinds);
    a.kind = *k;
    const auto at = r.time("at");
    if (!at) r.fail(r.line(), r.name("at"), "missing");
    a.at_ns = *at;
    // Kept for errors raised after the Reader is gone, by the overlap and duration checks.
    a.at_line = r.line_of("at");
    a.until_ns = r.time("until");
    a.until_line = r.line_of("until");
    // Equal times are refused too, so a span lasts at least one nanosecond.
    if (a.until_ns && *a.until_ns <= a.at_ns) r.fail("until", "must be after at");
    const bool span = a.until_ns.has_value();
    switch (a.kind) {
        case ActionKind::module_fault:
            // The lambda either returns a fault or throws through fail, so the dereference never
            // meets an empty value.
            a.fault = *[&] {
                auto f = r.choice<WiflyFault>("fault", wifly_fault_from_name, fault_names());
                if (!f) r.fail(r.line(), r.name("fault"), "missing");
                return f;
            }();
            break;
        case ActionKind::module_power:
            a.on = state_of<bool>(r, {{"on", true}, {"off", false}});
            // With until, only the off state makes sense: power off from 10 s until 20 s is
            // accepted, power on over the same span is refused. The relay and adc cases follow the
            // same rule.
            if (span && a.on) r.fail("until", "a span is a loss of power: state \"off\"");
            break;
        case ActionKind::relay:
            a.on = state_of<bool>(r, {{"up", true}, {"down", false}});
            if (span && a.on) r.fail("until", "a span is the relay down: state \"down\"");
            break;
        case ActionKind::network:
            a.latency_ns = r.time("latency");
            a.loss = r.number("loss");
            if (a.loss && !(*a.loss >= 0.0 && *a.loss <= 1.0)) r.fail("loss", "must be a share from 0 to 1");
            // Either key alone is enough. With neither, the action would change nothing and hold
            // no channel in the overlap check.
            if (!a.latency_ns && !a.loss) r.fail(r.line(), r.name("latency"), "a network action needs latency or loss");
            break;
        case ActionKind::temperature: {
            const auto c = r.number("celsius");
            if (!c) r.fail(r.line(), r.name("celsius"), "missing");
            check_celsius(r, "celsius", *c);
            a.celsius = *c;
            break;
        }
        case ActionKind::adc:
            a.adc = state_of<AdcState>(r, {{"zero", AdcState::zero}, {"overrun", AdcState::overrun}, {"normal", AdcState::normal}});
            if (span && a.adc == AdcState::normal) r.fail("until", "a span forces the input: state \"zero\" or \"overrun\"");
            break;
        case ActionKind::feed_value: {
            const auto v = r.integer("value");
            if (!v) r.fail(r.line(), r.name("value"), "missing");
            if (span) r.fail("until", "the feed value is set at an instant");
            a.feed_value = *v;
            break;
        }
    }
    r.done();
    return a;
}

// The index counts from zero and serves only the default name: the first console expectation
// without a name becomes "expectation 1 (console)".
ScenarioExpectation read_expectation(Reader& r, std::size_t index) {
    ScenarioExpectation e;
    e.line = r.line();
    const std::string kind = r.required_string("kind");
    const auto k = expect_kind(kind);
    if (!k) r.fail("kind", "unknown expectation \"" + kind + "\": " + kExpectKinds);
    e.kind = *k;
    // line_of does not mark the key as read, so a from key on a kind that has no use for it is
    // still refused by done.
    e.from_line = r.line_of("from");
    e.name = r.string("name").value_or("expectation " + std::to_string(index + 1) + " (" + kind + ")");
    switch (e.kind) {
        case ExpectKind::console: {
            const auto line = r.string("line");
            const auto pattern = r.string("pattern");
            if (line && pattern) r.fail("pattern", "excludes line");
            if (!line && !pattern) r.fail(r.line(), r.name("line"), "a console expectation needs line or pattern");
            e.text = line ? *line : *pattern;
            e.pattern = pattern.has_value();
            if (e.pattern) {
                try {
                    // Compiled only to report a bad pattern now, with its line, and then dropped;
                    // the expectation keeps the text.
                    std::regex check(e.text);
                } catch (const std::regex_error& err) {
                    r.fail("pattern", std::string("bad pattern: ") + err.what());
                }
            }
            e.from_ns = r.time("from").value_or(0);
            e.until_ns = r.time("until");
            e.until_line = r.line_of("until");
            e.at_least = r.count("at_least");
            e.at_most = r.count("at_most");
            // With no bound given, the line must appear at least once. An at_most of 0 on its own
            // keeps at_least unset and so asks for a line that never appears.
            if (!e.at_least && !e.at_most) e.at_least = 1;
            break;
        }
        case ExpectKind::figure:
            e.figure = r.required_string("figure");
            if (!is_figure_name(e.figure)) r.fail("figure", "unknown figure \"" + e.figure + "\"");
            e.from_ns = r.time("from").value_or(0);
            // A figure's end is written as by in the file but stored in the same field as a
            // console expectation's until, so the checks below cover both.
            e.until_ns = r.time("by");
            e.until_line = r.line_of("by");
            e.at_least = r.count("at_least");
            e.at_most = r.count("at_most");
            if (!e.at_least && !e.at_most) r.fail(r.line(), r.name("at_least"), "a figure expectation needs at_least or at_most");
            break;
        case ExpectKind::no_halt:
            break;
        case ExpectKind::readings:
            // Without the key no lost reading is tolerated.
            e.lost_at_most = r.count("lost_at_most").value_or(0);
            break;
    }
    // Equal bounds are allowed and ask for an exact count.
    if (e.at_least && e.at_most && *e.at_least > *e.at_most) r.fail("at_most", "is below at_least");
    if (e.until_ns && *e.until_ns <= e.from_ns) r.fail(e.kind == ExpectKind::figure ? "by" : "until", "must be after from");
    r.done();
    return e;
}

// What an action holds: actions on one channel must not overlap in time.
std::vector<std::string> channels(const ScenarioAction& a) {
    switch (a.kind) {
        case ActionKind::module_fault: return {"module fault"};
        case ActionKind::module_power: return {"module power"};
        case ActionKind::relay: return {"relay"};
        // Latency and loss are separate channels, so one action may change the latency while
        // another's loss span is running; two that both set the loss would clash.
        case ActionKind::network: {
            std::vector<std::string> c;
            if (a.latency_ns) c.push_back("network latency");
            if (a.loss) c.push_back("network loss");
            return c;
        }
        case ActionKind::temperature: return {"temperature"};
        case ActionKind::adc: return {"adc"};
        case ActionKind::feed_value: return {"feed value"};
    }
    return {};
}

// Intervals include their start but not their end, and an action without until takes up one
// nanosecond. A span from 10 s to 20 s therefore does not clash with an action at 20 s, while two
// instants at the same nanosecond do.
bool overlap(const ScenarioAction& a, const ScenarioAction& b) {
    const std::uint64_t a_end = a.until_ns.value_or(a.at_ns + 1);
    const std::uint64_t b_end = b.until_ns.value_or(b.at_ns + 1);
    return a.at_ns < b_end && b.at_ns < a_end;
}

void refuse_contradictions(const Scenario& s) {
    for (std::size_t i = 0; i < s.actions.size(); ++i) {
        // Visits each pair once. The error is placed at the action further down the file and names
        // the line of the earlier one.
        for (std::size_t j = 0; j < i; ++j) {
            const ScenarioAction& a = s.actions[i];
            const ScenarioAction& b = s.actions[j];
            if (!overlap(a, b)) continue;
            for (const std::string& c : channels(a)) {
                const auto other = channels(b);
                if (std::find(other.begin(), other.end(), c) == other.end()) continue;
                throw ScenarioError(s.file + ":" + std::to_string(a.at_line) + ": action.at: the " + c +
                                    " is already set at this time by the action of line " + std::to_string(b.line));
            }
        }
    }
}

// Flattens the times into one list with the line and key of each, so they can be checked once the
// duration is known. The last field marks an end, which may fall exactly on the end of the run; a
// start may not.
void note_times(Scenario& s) {
    for (const ScenarioAction& a : s.actions) {
        s.times.push_back({a.at_line, "action.at", a.at_ns, false});
        if (a.until_ns) s.times.push_back({a.until_line, "action.until", *a.until_ns, true});
    }
    for (const ScenarioExpectation& e : s.expectations) {
        // A start of zero, which is also the default when from is absent, needs no check.
        if (e.from_ns > 0) s.times.push_back({e.from_line, "expect.from", e.from_ns, false});
        if (e.until_ns)
            s.times.push_back({e.until_line, e.kind == ExpectKind::figure ? "expect.by" : "expect.until", *e.until_ns, true});
    }
}

}  // namespace

Scenario parse_scenario(const std::string& text, const std::string& file) {
    toml::table root;
    try {
        root = toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        // Rewraps the library's exception so that syntax errors have the same file, line and
        // reason layout as the others.
        throw ScenarioError(file + ":" + std::to_string(e.source().begin.line) + ": syntax: " +
                            std::string(e.description()));
    }
    Scenario s;
    s.file = file;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    Reader top(s.file, root, "");
    s.description = top.string("description").value_or("");
    s.implied_losses = top.string("implied_losses").value_or("");
    if (const toml::node* run = top.take("run")) {
        if (!run->is_table()) top.fail("run", "must be a table: [run]");
        Reader r(s.file, *run->as_table(), "run");
        read_settings(r, s, folder);
    }
    // Reads a list of tables in file order, each with its own Reader. An absent key is fine and
    // leaves the list empty; a single [action] table instead of [[action]] is refused.
    const auto tables = [&](const std::string& key, const std::function<void(Reader&, std::size_t)>& read) {
        const toml::node* node = top.take(key);
        if (node == nullptr) return;
        const toml::array* list = node->as_array();
        if (list == nullptr || !list->is_array_of_tables())
            top.fail(key, "must be a list of tables: [[" + key + "]]");
        for (std::size_t i = 0; i < list->size(); ++i) {
            Reader r(s.file, *list->get(i)->as_table(), key);
            read(r, i);
        }
    };
    tables("action", [&](Reader& r, std::size_t) { s.actions.push_back(read_action(r)); });
    tables("expect", [&](Reader& r, std::size_t i) { s.expectations.push_back(read_expectation(r, i)); });
    // Has to follow the run, action and expect reads, or those keys would themselves be reported
    // as unknown.
    top.done();
    refuse_contradictions(s);
    note_times(s);
    return s;
}

Scenario load_scenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path + ":0: scenario: cannot be read (" + std::strerror(errno) + ")");
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ScenarioError(path + ":0: scenario: cannot be read");
    return parse_scenario(text.str(), path);
}

// With a run of 180 s, an until of 180 s passes but an at of 180 s is refused. The first offending
// time is reported, actions before expectations.
void check_scenario_times(const Scenario& s, std::uint64_t duration_ns) {
    for (const Scenario::TimeKey& t : s.times) {
        if (t.ns < duration_ns || (t.end_allowed && t.ns == duration_ns)) continue;
        throw ScenarioError(s.file + ":" + std::to_string(t.line) + ": " + t.key + ": " + duration_text(t.ns) +
                            " is outside the run of " + duration_text(duration_ns));
    }
}

}  // namespace sim
