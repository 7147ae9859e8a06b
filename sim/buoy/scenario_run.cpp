#include "sim/buoy/scenario_run.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <regex>

#include "sim/devices/adc.h"

namespace sim {

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr int kSensorChannel = 0;
// A reading taken by the upload task this shortly before the run's end may
// still be on its way: one sampling period covers a whole upload cycle.
constexpr std::uint64_t kInFlightNs = 60'000'000'000ull;
// The firmware's conversion of a raw sample into a reading.
constexpr double kReferenceMv = 3300.0;
constexpr float kCounts = 4095.0f;
constexpr float kOffsetMv = 500.0f;
constexpr float kMvPerDegree = 10.0f;

using Figures = trace::SummaryFigures;

struct FigureField {
    const char* name;
    std::uint64_t (*get)(const Figures&);
};
constexpr FigureField kFigures[] = {
    {"samples", [](const Figures& f) { return f.samples; }},
    {"readings_queued", [](const Figures& f) { return f.readings_queued; }},
    {"readings_refused_by_full_queue", [](const Figures& f) { return f.readings_refused; }},
    {"deepest_queue_fill", [](const Figures& f) { return std::uint64_t{f.deepest_queue}; }},
    {"upload_cycles", [](const Figures& f) { return f.upload_cycles; }},
    {"readings_uploaded", [](const Figures& f) { return f.readings_uploaded; }},
    {"stats_uploaded", [](const Figures& f) { return f.stats_uploaded; }},
    {"relay_requests", [](const Figures& f) { return f.relay_requests; }},
    {"relay_requests_lost_or_refused", [](const Figures& f) { return f.requests_failed; }},
    {"module_connections_failed", [](const Figures& f) { return f.connections_failed; }},
    {"console_lines", [](const Figures& f) { return f.console_lines; }},
};
constexpr std::string_view kFaultPrefix = "faults_injected.";

std::string seconds(std::uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ns) / kNsPerSecond);
    return text;
}

std::string bounds(const ScenarioExpectation& e) {
    std::string text;
    if (e.at_least) text += "at least " + std::to_string(*e.at_least);
    if (e.at_most) text += std::string(text.empty() ? "" : " and ") + "at most " + std::to_string(*e.at_most);
    return text;
}

bool within(const ScenarioExpectation& e, std::uint64_t n) {
    return (!e.at_least || n >= *e.at_least) && (!e.at_most || n <= *e.at_most);
}

std::string reading_text(std::uint32_t code) {
    const float voltage = static_cast<float>(static_cast<double>(code) * kReferenceMv) / kCounts;
    const float celsius = (voltage - kOffsetMv) / kMvPerDegree;
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(celsius));
    return text;
}

}  // namespace

bool is_figure_name(const std::string& name) {
    if (name.starts_with(kFaultPrefix)) return name.size() > kFaultPrefix.size();
    return std::any_of(std::begin(kFigures), std::end(kFigures), [&](const FigureField& f) { return name == f.name; });
}

std::uint64_t figure_value(const Figures& figures, const std::string& name) {
    if (name.starts_with(kFaultPrefix)) {
        const auto found = figures.faults.find(std::string_view(name).substr(kFaultPrefix.size()));
        return found == figures.faults.end() ? 0 : found->second;
    }
    for (const FigureField& f : kFigures)
        if (name == f.name) return f.get(figures);
    return 0;
}

// What the run reached, for the judgement of each expectation.
struct RunEnd {
    std::uint64_t t_ns;
    bool halted;
    std::string halt_reason;
    const Figures& figures;
};

class ScenarioRun::Check {
public:
    explicit Check(const ScenarioExpectation& expectation) : expectation_(expectation) {}
    virtual ~Check() = default;
    virtual ExpectationResult judge(const RunEnd& end) = 0;

protected:
    const ScenarioExpectation& e() const { return expectation_; }
    ExpectationResult result(bool passed, const std::string& message) const {
        return {e().name, passed, message};
    }
    std::uint64_t window_end(const RunEnd& end) const { return std::min(e().until_ns.value_or(end.t_ns), end.t_ns); }

private:
    const ScenarioExpectation& expectation_;
};

namespace {

class ConsoleCheck : public ScenarioRun::Check {
public:
    ConsoleCheck(const ScenarioExpectation& e, trace::Hub& hub) : Check(e) {
        if (e.pattern) pattern_.emplace(e.text);
        subscription_ = hub.subscribe([this](const trace::ConsoleLine& line) { heard(line); });
    }

    ExpectationResult judge(const RunEnd& end) override {
        const std::string what = e().pattern ? "console lines matching /" + e().text + "/"
                                            : "console lines \"" + e().text + "\"";
        std::string message = what + " from " + seconds(e().from_ns) + " until " + seconds(window_end(end)) + ": " +
                              bounds(e()) + " expected, saw " + std::to_string(matched_) + " of " +
                              std::to_string(lines_) + " lines";
        if (!within(e(), matched_) && !last_.empty()) message += "; the last line: \"" + last_ + "\"";
        return result(within(e(), matched_), message);
    }

private:
    void heard(const trace::ConsoleLine& line) {
        if (line.t_ns < e().from_ns || (e().until_ns && line.t_ns >= *e().until_ns)) return;
        ++lines_;
        const bool match = pattern_ ? std::regex_match(line.text.begin(), line.text.end(), *pattern_)
                                    : line.text == e().text;
        if (match) ++matched_;
        last_.assign(line.text);
    }

    std::optional<std::regex> pattern_;
    std::uint64_t matched_ = 0;
    std::uint64_t lines_ = 0;
    std::string last_;
    trace::Subscription subscription_;
};

class FigureCheck : public ScenarioRun::Check {
public:
    FigureCheck(const ScenarioExpectation& e, const Buoy& buoy) : Check(e), buoy_(buoy) {}

    void mark_from() { from_value_ = figure_value(buoy_.figures(), e().figure); }
    void mark_by() { by_value_ = figure_value(buoy_.figures(), e().figure); }

    ExpectationResult judge(const RunEnd& end) override {
        const std::uint64_t by = by_value_.value_or(figure_value(end.figures, e().figure));
        const std::uint64_t n = by - std::min(by, from_value_.value_or(0));
        std::string message = e().figure + (e().from_ns > 0 ? " from " + seconds(e().from_ns) : std::string{}) +
                              " by " + seconds(window_end(end)) + ": " + bounds(e()) + " expected, saw " +
                              std::to_string(n);
        if (e().until_ns && !by_value_ && end.t_ns < *e().until_ns) message += " (the run ended at " + seconds(end.t_ns) + ")";
        return result(within(e(), n), message);
    }

private:
    const Buoy& buoy_;
    std::optional<std::uint64_t> from_value_;
    std::optional<std::uint64_t> by_value_;
};

class NoHaltCheck : public ScenarioRun::Check {
public:
    using Check::Check;
    ExpectationResult judge(const RunEnd& end) override {
        if (!end.halted) return result(true, "no halt until " + seconds(end.t_ns));
        return result(false, "no halt: the core halted at " + seconds(end.t_ns) + ": " + end.halt_reason);
    }
};

// Every reading queued reaches the relay's sensor-database request with its
// value, in the order queued, at most once; readings not delivered are lost
// unless still in the queue or on their way when the run ends.
class ReadingsCheck : public ScenarioRun::Check {
public:
    ReadingsCheck(const ScenarioExpectation& e, Buoy& buoy) : Check(e) {
        trace::Hub& hub = buoy.hub();
        const Engine& engine = buoy.board().engine();
        TemperatureSensor& sensor = buoy.sensor();
        subscriptions_.push_back(hub.subscribe([this, &engine, &sensor](const trace::AdcConversion& c) {
            if (c.channel == kSensorChannel) last_code_ = Adc::code_for(sensor.volts_at(engine.now()));
        }));
        subscriptions_.push_back(hub.subscribe([this](const trace::QueueChange& q) {
            if (q.item_size == 0) return;
            waiting_ = q.waiting;
            if (q.op == trace::QueueOp::send) readings_.push_back({q.t_ns, reading_text(last_code_), false});
            if (q.op == trace::QueueOp::receive) {
                ++received_;
                last_receive_ns_ = q.t_ns;
            }
        }));
        subscriptions_.push_back(hub.subscribe([this](const trace::HttpAnswer& a) {
            if (a.service == Buoy::relay_service() && a.record.path == kReadingsPath && a.record.status == kOk)
                delivered(a);
        }));
    }

    ExpectationResult judge(const RunEnd& end) override {
        const std::string what = "readings delivered in order with their values until " + seconds(end.t_ns);
        if (!wrong_.empty()) return result(false, what + ": " + wrong_);
        std::size_t pending = std::min<std::size_t>(waiting_, readings_.size());
        if (received_ > 0 && received_ <= readings_.size() && !readings_[received_ - 1].delivered &&
            end.t_ns - last_receive_ns_ < kInFlightNs)
            ++pending;
        std::uint64_t lost = 0;
        const Reading* first_lost = nullptr;
        for (std::size_t i = 0; i + pending < readings_.size(); ++i) {
            if (readings_[i].delivered) continue;
            ++lost;
            if (first_lost == nullptr) first_lost = &readings_[i];
        }
        std::string message = what + ": " + std::to_string(readings_.size()) + " queued, " +
                              std::to_string(delivered_) + " delivered, " + std::to_string(lost) + " lost (at most " +
                              std::to_string(e().lost_at_most) + " expected), " + std::to_string(pending) +
                              " still on their way";
        if (lost > e().lost_at_most && first_lost != nullptr)
            message += "; the first lost: " + first_lost->value + " queued at " + seconds(first_lost->queued_ns);
        return result(lost <= e().lost_at_most, message);
    }

private:
    static constexpr int kOk = 200;
    static constexpr std::string_view kReadingsPath = "/Tidelog/REST/WebService/SetSensorValueById";

    struct Reading {
        std::uint64_t queued_ns;
        std::string value;
        bool delivered;
    };

    void delivered(const trace::HttpAnswer& a) {
        if (!wrong_.empty()) return;
        std::string value;
        for (const auto& p : a.record.params)
            if (p.name == "value") value = p.value;
        // The reading the upload task took last, or one before it not yet
        // delivered and after the last one delivered (a late answer).
        const std::size_t last = std::min(received_, readings_.size());
        for (std::size_t i = last; i > next_; --i) {
            if (readings_[i - 1].value != value || readings_[i - 1].delivered) continue;
            readings_[i - 1].delivered = true;
            next_ = i;
            ++delivered_;
            return;
        }
        wrong_ = "the reading " + value + " delivered at " + seconds(a.t_ns) +
                 " is none of those queued since the last one delivered";
    }

    std::uint32_t last_code_ = 0;
    std::deque<Reading> readings_;
    std::size_t received_ = 0;
    std::uint64_t last_receive_ns_ = 0;
    unsigned waiting_ = 0;
    std::size_t next_ = 0;
    std::uint64_t delivered_ = 0;
    std::string wrong_;
    std::vector<trace::Subscription> subscriptions_;
};

}  // namespace

ScenarioRun::ScenarioRun(Buoy& buoy, const Scenario& scenario, std::uint64_t duration_ns)
    : buoy_(buoy), scenario_(scenario), duration_ns_(duration_ns) {
    std::vector<const ScenarioAction*> order;
    for (const ScenarioAction& a : scenario.actions) order.push_back(&a);
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->at_ns < b->at_ns; });
    for (const ScenarioAction* a : order) schedule(*a);

    for (const ScenarioExpectation& e : scenario.expectations) {
        switch (e.kind) {
            case ExpectKind::console: checks_.push_back(std::make_unique<ConsoleCheck>(e, buoy.hub())); break;
            case ExpectKind::figure: {
                auto check = std::make_unique<FigureCheck>(e, buoy);
                FigureCheck* f = check.get();
                if (e.from_ns > 0) at(e.from_ns, [f] { f->mark_from(); });
                if (e.until_ns && *e.until_ns < duration_ns_) at(*e.until_ns, [f] { f->mark_by(); });
                checks_.push_back(std::move(check));
                break;
            }
            case ExpectKind::no_halt: checks_.push_back(std::make_unique<NoHaltCheck>(e)); break;
            case ExpectKind::readings: checks_.push_back(std::make_unique<ReadingsCheck>(e, buoy)); break;
        }
    }
}

ScenarioRun::~ScenarioRun() = default;

void ScenarioRun::at(std::uint64_t t_ns, std::function<void()> fn) {
    auto timer = std::make_unique<Timer>(buoy_.board().engine(), std::move(fn));
    timer->at_ns(t_ns);
    timers_.push_back(std::move(timer));
}

void ScenarioRun::schedule(const ScenarioAction& a) {
    Buoy& b = buoy_;
    const auto span_end = [&](std::function<void()> fn) {
        if (a.until_ns) at(*a.until_ns, std::move(fn));
    };
    switch (a.kind) {
        case ActionKind::module_fault: {
            auto before = std::make_shared<WiflyFault>(WiflyFault::none);
            at(a.at_ns, [&b, before, fault = a.fault] {
                *before = b.module().fault();
                b.module().set_fault(fault);
            });
            span_end([&b, before] { b.module().set_fault(*before); });
            break;
        }
        case ActionKind::module_power:
            at(a.at_ns, [&b, on = a.on] { b.module().set_power(on); });
            span_end([&b] { b.module().set_power(true); });
            break;
        case ActionKind::relay: {
            const auto set = [&b](bool up) { b.network().set_service_down(kRelayAddress.host, kRelayAddress.port, !up); };
            at(a.at_ns, [set, on = a.on] { set(on); });
            span_end([set] { set(true); });
            break;
        }
        case ActionKind::network: {
            struct Before {
                std::uint64_t latency_ns = 0;
                double loss = 0;
            };
            auto before = std::make_shared<Before>();
            at(a.at_ns, [&b, before, latency = a.latency_ns, loss = a.loss] {
                *before = {b.network().latency_ns(), b.network().loss()};
                if (latency) b.network().set_latency_ns(*latency);
                if (loss) b.network().set_loss(*loss);
            });
            span_end([&b, before, latency = a.latency_ns, loss = a.loss] {
                if (latency) b.network().set_latency_ns(before->latency_ns);
                if (loss) b.network().set_loss(before->loss);
            });
            break;
        }
        case ActionKind::temperature: {
            const double target = a.celsius;
            if (!a.until_ns) {
                at(a.at_ns, [&b, target] { b.sensor().set_constant(target); });
                break;
            }
            const double t0 = static_cast<double>(a.at_ns) / kNsPerSecond;
            const double t1 = static_cast<double>(*a.until_ns) / kNsPerSecond;
            at(a.at_ns, [&b, target, t0, t1] {
                const double start = b.sensor().celsius_at(b.board().engine().now());
                b.sensor().set_profile([=](double s) { return s >= t1 ? target : start + (target - start) * (s - t0) / (t1 - t0); });
            });
            break;
        }
        case ActionKind::adc: {
            const auto set = [&b](AdcState state) {
                b.sensor().set_zero(state == AdcState::zero);
                b.sensor().set_overrun(state == AdcState::overrun);
            };
            at(a.at_ns, [set, state = a.adc] { set(state); });
            span_end([set] { set(AdcState::normal); });
            break;
        }
        case ActionKind::feed_value:
            at(a.at_ns, [&b, value = a.feed_value] { b.lab().set_feed_value(value); });
            break;
    }
}

const std::vector<ExpectationResult>& ScenarioRun::finish() {
    if (finished_) return results_;
    finished_ = true;
    const RunEnd end{buoy_.now_ns(), buoy_.board().halted(), buoy_.board().halt_reason(), buoy_.figures()};
    for (auto& check : checks_) results_.push_back(check->judge(end));
    return results_;
}

bool ScenarioRun::passed() const {
    return std::all_of(results_.begin(), results_.end(), [](const ExpectationResult& r) { return r.passed; });
}

nlohmann::ordered_json ScenarioRun::json() const {
    nlohmann::ordered_json j;
    j["file"] = scenario_.file;
    j["description"] = scenario_.description;
    j["implied_losses"] = scenario_.implied_losses;
    j["judged"] = finished_;
    j["passed"] = finished_ && passed();
    j["expectations"] = nlohmann::ordered_json::array();
    for (const ExpectationResult& r : results_)
        j["expectations"].push_back({{"name", r.name}, {"passed", r.passed}, {"message", r.message}});
    return j;
}

}  // namespace sim
