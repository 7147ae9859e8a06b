// The module's command language: the replies a module of this class gives.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <set>

#include "sim/world/wifly_module.h"

namespace sim {

namespace {

constexpr const char* kAok = "AOK\r\n";
constexpr const char* kUnknown = "ERR: ?-Cmd\r\n";
constexpr const char* kBadArgs = "ERR: Bad Args\r\n";
constexpr std::uint16_t kDefaultRemotePort = 2000;
constexpr std::uint16_t kLocalPort = 2000;
constexpr int kMaxPings = 10;
constexpr std::uint64_t kNsPerMs = 1'000'000;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

// The settings "set <group> <name> <value>" accepts.
const std::map<std::string, std::set<std::string>> kSettings = {  // NOLINT(cert-err58-cpp): as any start-up allocation
    {"wlan", {"key", "phrase", "ssid", "auth", "channel", "join", "rate", "tx", "linkmon", "hide", "mask"}},
    {"ip", {"proto", "host", "remote", "localport", "address", "gateway", "netmask", "dhcp", "flags", "backup"}},
    {"dns", {"name", "address", "backup"}},
    {"com", {"remote", "open", "close", "idle", "size", "time", "match"}},
    {"option", {"format", "deviceid", "sensor", "send", "replace"}},
    {"uart", {"baud", "mode", "flow", "raw", "instant"}},
    {"sys", {"autoconn", "autosleep", "iofunc", "printlvl", "wake", "sleep", "trigger"}},
    {"broadcast", {"address", "interval", "port"}},
    {"time", {"address", "port", "enable", "zone"}},
};

constexpr std::array<const char*, 10> kBaudRates{"2400",   "4800",   "9600",   "19200",  "38400",
                                                 "57600",  "115200", "230400", "460800", "921600"};

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto start = line.find_first_not_of(' ', i);
        if (start == std::string::npos) break;
        const auto end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        i = end;
    }
    return words;
}

// The text after the first n words, as typed.
std::string after_words(const std::string& line, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t w = 0; w < n; ++w) {
        i = line.find_first_not_of(' ', i);
        if (i == std::string::npos) return {};
        i = line.find(' ', i);
        if (i == std::string::npos) return {};
    }
    const auto start = line.find_first_not_of(' ', i);
    return start == std::string::npos ? std::string{} : line.substr(start);
}

bool same_key(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::uint16_t> parse_port(const std::string& text) {
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size() || value == 0 || value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// 64-bit or 128-bit WEP: 10 or 26 hexadecimal digits.
bool is_wep_key(const std::string& text) {
    constexpr std::size_t kWep64Digits = 10;
    constexpr std::size_t kWep128Digits = 26;
    return (text.size() == kWep64Digits || text.size() == kWep128Digits) &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

const char* auth_name(WlanAuth auth) {
    switch (auth) {
        case WlanAuth::open: return "OPEN";
        case WlanAuth::wep: return "WEP";
        case WlanAuth::wpa: return "WPA2-PSK";
    }
    return "?";
}

}  // namespace

std::string WiflyModule::setting(const std::string& key) const {
    const auto found = settings_.find(key);
    return found == settings_.end() ? std::string{} : found->second;
}

void WiflyModule::execute(const std::string& line) {
    hub_.emit<trace::ModuleCommand>(std::string_view(line));
    if (!strict()) reply(line + "\r\n");
    const auto words = split_words(line);
    if (words.empty()) {
        reply(kPrompt);
        return;
    }
    const std::string& verb = words[0];
    if (verb == "set") {
        cmd_set(words, line);
    } else if (verb == "get") {
        cmd_get(words);
    } else if (verb == "show") {
        cmd_show(words);
    } else if (verb == "join") {
        cmd_join(words);
    } else if (verb == "open") {
        cmd_open(words);
    } else if (verb == "close") {
        cmd_close();
    } else if (verb == "exit") {
        command_mode_ = false;
        state(trace::ModuleState::data_mode);
        reply("EXIT\r\n");
    } else if (verb == "ping") {
        cmd_ping(words);
    } else if (verb == "save") {
        saved_ = settings_;
        reply(std::string("Storing in config\r\n") + kPrompt);
    } else if (verb == "reboot") {
        cmd_reboot();
    } else {
        reply(std::string(kUnknown) + kPrompt);
    }
}

void WiflyModule::cmd_set(const std::vector<std::string>& words, const std::string& line) {
    const auto group = words.size() > 1 ? kSettings.find(words[1]) : kSettings.end();
    if (group == kSettings.end() || words.size() < 3 || !group->second.contains(words[2])) {
        reply(std::string(kUnknown) + kPrompt);
        return;
    }
    const std::string key = words[1] + " " + words[2];
    const std::string value = after_words(line, 3);
    const bool bad_baud = key == "uart baud" && std::find(kBaudRates.begin(), kBaudRates.end(), value) == kBaudRates.end();
    if (value.empty() || bad_baud || (strict() && key == "wlan key" && !is_wep_key(value))) {
        reply(std::string(kBadArgs) + kPrompt);
        return;
    }
    settings_[key] = value;
    record_.settings[key] = value;
    reply(std::string(kAok) + kPrompt);
}

void WiflyModule::cmd_get(const std::vector<std::string>& words) {
    const WlanNetwork& net = config_.network;
    const std::string what = words.size() > 1 ? words[1] : std::string{};
    const std::string address = associated_ ? net.address : "0.0.0.0";
    std::string text;
    if (what == "ip" && words.size() > 2 && words[2] == "a") {
        text = address + "\r\n";
    } else if (what == "ip") {
        text = std::string("IF=") + (associated_ ? "UP" : "DOWN") + "\r\nDHCP=ON\r\nIP=" + address + ":" +
               std::to_string(kLocalPort) + "\r\nNM=" + net.netmask + "\r\nGW=" + net.gateway + "\r\nHOST=" +
               setting("ip host") + ":" + setting("ip remote") + "\r\nPROTO=" + setting("ip proto") + "\r\n";
    } else if (what == "wlan") {
        const std::string ssid = associated_ ? net.ssid : setting("wlan ssid");
        text = "SSID=" + ssid + "\r\nChan=" + std::to_string(associated_ ? net.channel : 0) +
               "\r\nAuth=" + (associated_ ? auth_name(net.auth) : "OPEN") + "\r\n";
    } else if (what == "dns") {
        text = "DNS=" + net.gateway + "\r\nName=" + setting("dns name") + "\r\n";
    } else if (what == "uart") {
        text = "Baudrate=" + std::to_string(static_cast<long>(baud_)) + "\r\n";
    } else {
        text = kUnknown;
    }
    reply(text + kPrompt);
}

void WiflyModule::cmd_show(const std::vector<std::string>& words) {
    const std::string what = words.size() > 1 ? words[1] : std::string{};
    std::string text;
    if (what == "rssi") {
        text = "RSSI=(" + std::to_string(associated_ ? config_.network.rssi_dbm : 0) + ") dBm\r\n";
    } else if (what == "time") {
        const std::uint64_t up = (engine_.now_ns() - engine_.to_ns(booted_at_)) / kNsPerSecond;
        text = "Time=NOT SET\r\nUptime=" + std::to_string(up) + "\r\n";
    } else if (what == "net") {
        text = std::string("Assoc=") + (associated_ ? "OK" : "FAIL") + "\r\n";
    } else {
        text = kUnknown;
    }
    reply(text + kPrompt);
}

void WiflyModule::cmd_join(const std::vector<std::string>& words) {
    const WlanNetwork& net = config_.network;
    const std::string ssid = words.size() > 1 ? words[1] : setting("wlan ssid");
    const std::string key = net.auth == WlanAuth::wpa ? setting("wlan phrase") : setting("wlan key");
    const bool found = !net.ssid.empty() && ssid == net.ssid;
    const bool accepted = net.auth == WlanAuth::open || (net.auth == WlanAuth::wep ? same_key(key, net.secret)
                                                                                   : key == net.secret);
    const bool success = found && accepted;
    hub_.emit<trace::ModuleJoin>(std::string_view(ssid), std::string_view(key), success);
    if (connection_) close_connection(WiflyCloseCause::dropped, true);
    associated_ = false;
    transmit(0);  // the scan's probe request
    reply(kPrompt);

    const std::uint64_t scanned = config_.reply_ns + config_.scan_ns;
    if (!found) {
        send("Auto-Assoc " + ssid + " chan=0 mode=NONE FAILED\r\n", scanned);
        return;
    }
    send("Auto-Assoc " + ssid + " chan=" + std::to_string(net.channel) + " mode=" + auth_name(net.auth) +
             " SCAN OK\r\nJoining " + ssid + " now..\r\n",
         scanned);
    const std::uint64_t associated = scanned + config_.associate_ns;
    if (!success) {
        send("Disconn from " + ssid + ", AUTH-ERR\r\n", associated);
        return;
    }
    send("Associated!\r\nDHCP: Start\r\n", associated);
    send("DHCP in " + std::to_string(config_.dhcp_ns / kNsPerMs) + "ms, lease=86400s\r\nIF=UP\r\nDHCP=ON\r\nIP=" +
             net.address + ":" + std::to_string(kLocalPort) + "\r\nNM=" + net.netmask + "\r\nGW=" + net.gateway +
             "\r\nListen on " + std::to_string(kLocalPort) + "\r\n",
         associated + config_.dhcp_ns, [this] {
             associated_ = true;
             state(trace::ModuleState::associated);
         });
}

void WiflyModule::cmd_open(const std::vector<std::string>& words) {
    std::string host = words.size() > 1 ? words[1] : setting("ip host");
    if (host.empty() || host == "0") host = setting("dns name");
    const std::string port_text = words.size() > 2 ? words[2] : setting("ip remote");
    const auto port = port_text.empty() ? std::optional<std::uint16_t>(kDefaultRemotePort) : parse_port(port_text);
    if (!port || host.empty()) {
        reply(std::string(kBadArgs) + kPrompt);
        return;
    }
    if (connection_) {
        reply(std::string("ERR:Connected!\r\n") + kPrompt);
        return;
    }
    ConnectResult result = ConnectResult::unreachable;
    std::unique_ptr<TcpConnection> connection;
    if (config_.fault == WiflyFault::refused) {
        injected();
        result = ConnectResult::refused;
    }
    else if (associated_ && network_ != nullptr)
        connection = network_->connect(host, *port, *this, result);
    hub_.emit<trace::ModuleOpen>(std::string_view(host), *port, result);

    const std::uint64_t round_trip = network_ != nullptr ? 2 * network_->latency_ns() : 0;
    if (result != ConnectResult::ok) {
        send(std::string("Connect FAILED\r\n") + kPrompt, config_.reply_ns + round_trip);
        return;
    }
    connection_ = std::move(connection);
    transmit(0);
    opened_from_command_ = command_mode_;
    send("*OPEN*", config_.reply_ns + round_trip, [this] {
        if (!connection_) return;
        command_mode_ = false;
        line_.clear();
        state(trace::ModuleState::connected);
        if (config_.fault == WiflyFault::dropped) drop_timer_.at(after_ns(config_.drop_after_ns));
    });
}

void WiflyModule::cmd_close() {
    if (connection_)
        close_connection(WiflyCloseCause::command, true);
    else
        reply(std::string("ERR:no conn\r\n") + kPrompt);
}

void WiflyModule::cmd_ping(const std::vector<std::string>& words) {
    if (words.size() < 2) {
        reply(std::string(kBadArgs) + kPrompt);
        return;
    }
    const std::string& host = words[1];
    int count = 1;
    if (words.size() > 2) {
        const auto [ptr, ec] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), count);
        if (ec != std::errc{} || ptr != words[2].data() + words[2].size() || count < 1) count = 1;
    }
    count = std::min(count, kMaxPings);
    reply(kPrompt);
    if (!associated_ || network_ == nullptr || !network_->resolves(host)) {
        send("Ping FAILED\r\n", config_.reply_ns);
        return;
    }
    const std::uint64_t round_trip = 2 * network_->latency_ns();
    for (int i = 1; i <= count; ++i)
        send("Reply from " + network_->address_of(host) + ": time=" + std::to_string(round_trip / kNsPerMs) +
                 " ms\r\n",
             config_.reply_ns + static_cast<std::uint64_t>(i) * round_trip);
}

void WiflyModule::cmd_reboot() {
    reply("*Reboot*");
    then(config_.reply_ns, [this] {
        enter_reset();
        in_reset_ = false;
        power_update();
        boot_timer_.at(after_ns(config_.boot_ns));
    });
}

}  // namespace sim
