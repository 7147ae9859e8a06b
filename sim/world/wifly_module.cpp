#include "sim/world/wifly_module.h"

#include <array>
#include <cmath>
#include <utility>

#include "sim/parse/number.h"

namespace sim {

namespace {

constexpr const char* kBanner = "WiFly Ver 4.41, on RN-171\r\nMAC Addr=00:06:66:4e:1a:05\r\n*READY*\r\n";
constexpr const char* kBabble = "Scan: no beacon, retrying\r\n";
constexpr std::size_t kMaxCommandLine = 256;
// The module's packet size: a longer line goes to the server in pieces.
constexpr std::size_t kMaxDataLine = 1460;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7F;
constexpr unsigned kEnterCount = 3;

constexpr std::array<WiflyFaultInfo, 8> kFaults{{
    {WiflyFault::none, "none", "a module that works"},
    {WiflyFault::absent, "absent", "nothing answers and nothing is ever sent"},
    {WiflyFault::silent, "silent", "takes commands, sends nothing"},
    {WiflyFault::garbage, "garbage", "every byte it sends is replaced by a pseudo-random one"},
    {WiflyFault::slow, "slow", "everything it sends is held back by 3 s"},
    {WiflyFault::babbling, "babbling", "never quiet: keeps sending a status line"},
    {WiflyFault::refused, "refused", "every open fails"},
    {WiflyFault::dropped, "dropped", "each connection drops 0.5 s after it opened"},
}};

constexpr std::array<std::pair<WiflyProfile, const char*>, 2> kProfiles{{
    {WiflyProfile::lenient, "lenient"},
    {WiflyProfile::strict, "strict"},
}};

}  // namespace

const char* to_string(WiflyProfile profile) {
    for (const auto& [p, name] : kProfiles)
        if (p == profile) return name;
    return "?";
}

std::optional<WiflyProfile> wifly_profile_from_name(std::string_view name) {
    for (const auto& [p, n] : kProfiles)
        if (name == n) return p;
    return std::nullopt;
}

std::span<const WiflyFaultInfo> wifly_faults() { return kFaults; }

const char* to_string(WiflyFault fault) {
    for (const auto& f : kFaults)
        if (f.fault == fault) return f.name;
    return "?";
}

std::optional<WiflyFault> wifly_fault_from_name(std::string_view name) {
    for (const auto& f : kFaults)
        if (name == f.name) return f.fault;
    return std::nullopt;
}

WiflyModule::WiflyModule(Engine& engine, SerialLine& uart, Network* network, trace::Hub& hub, WiflyConfig config)
    : engine_(engine),
      uart_(uart),
      network_(network),
      hub_(hub),
      config_(std::move(config)),
      rng_(config_.seed),
      baud_(config_.baud),
      tx_timer_(engine, [this] {
          line_busy_ = false;
          pump();
      }),
      boot_timer_(engine, [this] { boot(); }),
      guard_timer_(engine, [this] { guard_expired(); }),
      drop_timer_(engine, [this] {
          if (!connection_) return;
          injected();
          close_connection(WiflyCloseCause::dropped, true);
      }),
      autojoin_timer_(engine, [this] { autojoin_status(); }),
      radio_timer_(engine, [this] { power_update(); }) {
    uart_.attach(this);
}

WiflyModule::~WiflyModule() {
    uart_.attach(nullptr);
    if (connection_) connection_->close();
}

void WiflyModule::set_reset_line(bool high) {
    reset_line_high_ = high;
    update_running();
}

void WiflyModule::set_power(bool on) {
    if (on == powered_) return;
    powered_ = on;
    if (!on) hub_.emit<trace::FaultInjected>(std::string_view("module power loss"));
    update_running();
}

void WiflyModule::set_fault(WiflyFault fault) {
    config_.fault = fault;
    if (!pumping_ && !line_busy_) pump();
}

void WiflyModule::update_running() {
    if (!powered_ || !reset_line_high_) {
        if (!in_reset_) enter_reset();
        return;
    }
    if (!in_reset_) return;
    in_reset_ = false;
    boot_timer_.at(after_ns(config_.boot_ns));
    power_update();
}

void WiflyModule::power_update() {
    trace::PowerMode mode = trace::PowerMode::awake;
    if (in_reset_)
        mode = trace::PowerMode::reset;
    else if (radio_busy_until_ > engine_.now())
        mode = trace::PowerMode::transmitting;
    else if (associated_)
        mode = trace::PowerMode::associated;
    if (mode == power_) return;
    power_ = mode;
    hub_.emit<trace::PowerChange>(trace::PowerDomain::module, mode);
}

void WiflyModule::transmit(std::size_t payload_bytes) {
    const Cycles start = std::max(engine_.now(), radio_busy_until_);
    const std::uint64_t airtime_ns =
        config_.radio_preamble_ns + (config_.radio_header_bytes + payload_bytes) * config_.radio_ns_per_byte;
    radio_busy_until_ = start + engine_.cycles_for_ns(airtime_ns);
    radio_timer_.at(radio_busy_until_);
    power_update();
}

void WiflyModule::connect_reset_line(Gpio& gpio) {
    const auto follow = [this, &gpio] { set_reset_line(gpio.is_output(kResetPin) && gpio.level(kResetPin)); };
    reset_line_ = hub_.subscribe([follow](const trace::PinChange& e) {
        if (e.port == kResetPort && e.pin == kResetPin) follow();
    });
    follow();
}

void WiflyModule::enter_reset() {
    if (connection_) close_connection(WiflyCloseCause::reset, false);
    in_reset_ = true;
    ready_ = false;
    command_mode_ = false;
    associated_ = false;
    dollars_ = 0;
    line_.clear();
    out_.clear();
    line_busy_ = false;
    awaited_frame_ = 0;
    tx_timer_.cancel();
    boot_timer_.cancel();
    guard_timer_.cancel();
    drop_timer_.cancel();
    autojoin_timer_.cancel();
    radio_timer_.cancel();
    radio_busy_until_ = 0;
    settings_ = saved_;
    ++record_.resets;
    state(trace::ModuleState::reset);
}

void WiflyModule::boot() {
    ready_ = true;
    booted_at_ = engine_.now();
    const auto baud = saved_.find("uart baud");
    // A saved rate is one the command took: a whole number of baud.
    const auto saved = baud == saved_.end() ? std::nullopt : parse::unsigned_integer(baud->second);
    baud_ = saved ? static_cast<double>(*saved) : config_.baud;
    state(trace::ModuleState::ready);
    send(kBanner);
    if (strict()) autojoin_timer_.at(after_ns(config_.scan_ns));
}

// A real module joins with its saved settings after start-up and reports
// the attempt, again and again while it is not associated.
void WiflyModule::autojoin_status() {
    if (in_reset_ || associated_ || command_mode_ || connection_) return;
    const auto ssid = saved_.find("wlan ssid");
    send("Auto-Assoc " + (ssid == saved_.end() ? std::string{} : ssid->second) + " chan=0 mode=NONE FAILED\r\n");
    autojoin_timer_.at(after_ns(config_.autojoin_retry_ns));
}

Cycles WiflyModule::after_ns(std::uint64_t ns) const { return engine_.at_ns(engine_.now_ns() + ns); }

void WiflyModule::send(std::string bytes, std::uint64_t delay_ns, std::function<void()> on_start) {
    if (in_reset_) return;
    if (config_.fault == WiflyFault::absent) {
        injected();
        return;
    }
    if (config_.fault == WiflyFault::slow) {
        injected();
        delay_ns += config_.slow_delay_ns;
    }
    out_.push_back({after_ns(delay_ns), std::move(bytes), std::move(on_start)});
    if (!pumping_) pump();
}

void WiflyModule::pump() {
    pumping_ = true;
    while (!line_busy_ && !in_reset_) {
        if (out_.empty()) {
            if (config_.fault != WiflyFault::babbling || !ready_) break;
            injected();
            out_.push_back({engine_.now(), kBabble, {}});
        }
        if (out_.front().not_before > engine_.now()) {
            if (config_.fault != WiflyFault::babbling || !ready_) {
                tx_timer_.at(out_.front().not_before);
                break;
            }
            injected();
            out_.push_front({engine_.now(), kBabble, {}});
        }
        Chunk& chunk = out_.front();
        if (chunk.on_start) {
            const auto action = std::exchange(chunk.on_start, nullptr);
            action();
            continue;
        }
        if (chunk.sent >= chunk.bytes.size()) {
            out_.pop_front();
            continue;
        }
        if (config_.fault == WiflyFault::silent || config_.fault == WiflyFault::absent) {
            injected();
            chunk.sent = chunk.bytes.size();
            continue;
        }
        auto byte = static_cast<std::uint8_t>(chunk.bytes[chunk.sent++]);
        if (config_.fault == WiflyFault::garbage) {
            injected();
            byte = static_cast<std::uint8_t>(rng_());
        }
        line_busy_ = true;
        if (uart_.send_frame_to_chip(byte, baud_, *this, ++frames_sent_)) {
            awaited_frame_ = frames_sent_;
        } else {
            tx_timer_.after(frame_length_(engine_, baud_));
        }
    }
    pumping_ = false;
}

void WiflyModule::frame_sent(std::uint64_t ticket) {
    if (ticket != awaited_frame_) return;  // sent before a reset
    awaited_frame_ = 0;
    line_busy_ = false;
    pump();
}

void WiflyModule::receive_from_chip(std::uint8_t byte, double baud) {
    if (config_.fault == WiflyFault::absent || in_reset_ || !ready_) return;
    if (std::abs(baud / baud_ - 1.0) > config_.baud_tolerance) {
        ++record_.garbled_bytes;
        return;
    }
    // Any character within the guard time means "$$$" was data after all.
    guard_timer_.cancel();
    if (command_mode_)
        command_byte(byte);
    else
        data_byte(byte);
}

void WiflyModule::data_byte(std::uint8_t byte) {
    dollars_ = byte == '$' ? dollars_ + 1 : 0;
    if (dollars_ == kEnterCount) guard_timer_.at(after_ns(config_.guard_ns));
    if (!connection_) return;
    line_.push_back(static_cast<char>(byte));
    if (byte == '\n' || line_.size() >= kMaxDataLine) pass_line();
}

void WiflyModule::guard_expired() {
    dollars_ = 0;
    if (connection_ && line_.ends_with("$$$")) line_.resize(line_.size() - kEnterCount);
    if (!line_.empty()) pass_line();
    command_mode_ = true;
    line_.clear();
    state(trace::ModuleState::command_mode);
    reply("CMD\r\n");
}

void WiflyModule::pass_line() {
    std::string line = std::exchange(line_, {});
    std::string_view text = line;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text == "close" && !strict()) {
        close_connection(WiflyCloseCause::command, true);
        return;
    }
    if (!connection_) return;
    hub_.emit<trace::ModuleToServer>(std::string_view(line));
    transmit(line.size());
    connection_->send(line);
}

void WiflyModule::command_byte(std::uint8_t byte) {
    // A real module echoes as it reads: CR as the end of a line, LF not at all.
    if (strict() && byte != '\n') send(byte == '\r' ? std::string("\r\n") : std::string(1, static_cast<char>(byte)));
    if (byte == '\r') {
        execute(std::exchange(line_, {}));
    } else if (byte == kBackspace || byte == kDelete) {
        if (!line_.empty()) line_.pop_back();
    } else if (byte != '\n' && line_.size() < kMaxCommandLine) {
        line_.push_back(static_cast<char>(byte));
    }
}

void WiflyModule::close_connection(WiflyCloseCause cause, bool tell) {
    drop_timer_.cancel();
    std::unique_ptr<TcpConnection> connection = std::move(connection_);
    connection->close();
    if (cause != WiflyCloseCause::reset) transmit(0);
    hub_.emit<trace::ModuleClose>(cause);
    state(trace::ModuleState::closed);
    line_.clear();
    if (opened_from_command_) command_mode_ = true;
    if (tell) send("*CLOS*");
}

void WiflyModule::on_data(const std::string& bytes) {
    if (connection_) send(bytes);
}

void WiflyModule::on_closed() {
    if (connection_) close_connection(WiflyCloseCause::remote, true);
}

}  // namespace sim
