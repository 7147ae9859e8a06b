// The Wi-Fi serial module on UART0 and the reset line P0.22: a WiFly RN-171
// class module as the firmware sees it. Held in reset while the line is low
// or not driven; after reset it prints its start-up banner. "$$$" followed by
// the guard time of silence enters command mode ("CMD"); there each line
// ending in CR is one command, echoed and answered. "join" associates with
// the modelled wireless network, "open" connects through the modelled
// network, and while connected the module passes bytes both ways: toward the
// server line by line, where a line reading "close" ends the connection.
// Everything the module sends is paced at its own line rate, in virtual time.
//
// The strict profile behaves where a real module is stricter than the
// command language the firmware assumes: "close" while connected is data for
// the server; a WEP key that is not 10 or 26 hexadecimal digits is refused;
// command characters are echoed one by one as they arrive; after the banner
// the module tries to join with its saved settings and says so.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/devices/gpio.h"
#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"
#include "sim/world/network.h"

namespace sim {

enum class WiflyFault { none, absent, silent, garbage, slow, babbling, refused, dropped };

// The one table of the module's faults: name and what the fault does.
struct WiflyFaultInfo {
    WiflyFault fault;
    const char* name;
    const char* description;
};
std::span<const WiflyFaultInfo> wifly_faults();
const char* to_string(WiflyFault fault);
std::optional<WiflyFault> wifly_fault_from_name(std::string_view name);

enum class WiflyProfile { lenient, strict };
const char* to_string(WiflyProfile profile);
std::optional<WiflyProfile> wifly_profile_from_name(std::string_view name);

enum class WlanAuth { open, wep, wpa };

// The wireless network the module can join.
struct WlanNetwork {
    std::string ssid;
    WlanAuth auth = WlanAuth::wep;
    std::string secret;  // WEP key in hexadecimal or WPA passphrase
    int channel = 6;
    int rssi_dbm = -52;
    std::string address = "192.168.1.8";  // given by DHCP
    std::string netmask = "255.255.255.0";
    std::string gateway = "192.168.1.1";
};

struct WiflyConfig {
    WlanNetwork network;
    double baud = 57600.0;
    // A received character is garbled when the chip's rate differs by more.
    double baud_tolerance = 0.03;
    std::uint64_t boot_ns = 200'000'000;
    std::uint64_t guard_ns = 250'000'000;
    std::uint64_t reply_ns = 1'000'000;
    std::uint64_t scan_ns = 1'200'000'000;
    std::uint64_t associate_ns = 300'000'000;
    std::uint64_t dhcp_ns = 40'000'000;
    std::uint64_t slow_delay_ns = 3'000'000'000;
    std::uint64_t drop_after_ns = 500'000'000;
    // Strict profile: the saved-settings join's status line, while unjoined.
    std::uint64_t autojoin_retry_ns = 10'000'000'000;
    WiflyFault fault = WiflyFault::none;
    WiflyProfile profile = WiflyProfile::lenient;
    std::uint32_t seed = 1;
    // The radio's airtime for each frame it sends (association, connection
    // open and close, each line toward the server): 802.11b's long preamble
    // and the 1 Mbit/s basic rate, over MAC, LLC, IP and TCP headers.
    std::uint64_t radio_preamble_ns = 192'000;
    std::uint64_t radio_ns_per_byte = 8'000;
    std::size_t radio_header_bytes = 76;
};

enum class WiflyCloseCause { command, remote, dropped, reset };

// What the module keeps of what it was told; the rest (commands, joins,
// opens, closes, bytes to the server) it reports as events.
struct WiflyRecord {
    std::map<std::string, std::string> settings;  // "wlan key" -> value, as last set
    unsigned resets = 0;
    unsigned garbled_bytes = 0;
};

class WiflyModule : public SerialPeer, private SerialSender, private TcpClient {
public:
    static constexpr int kResetPort = 0;
    static constexpr int kResetPin = 22;
    static constexpr const char* kPrompt = "<4.41> ";

    // The line and the network must outlive the module. network may be
    // null: then every open fails as unreachable. States, commands, joins,
    // opens, closes, the bytes to the server and faults go to hub.
    WiflyModule(Engine& engine, SerialLine& uart, Network* network, trace::Hub& hub, WiflyConfig config = {});
    ~WiflyModule() override;
    WiflyModule(const WiflyModule&) = delete;
    WiflyModule& operator=(const WiflyModule&) = delete;

    // The level on the reset line: false while low or not driven.
    void set_reset_line(bool high);
    // Follows P0.22 of the chip's GPIO, through the pin changes the hub
    // reports: running only while driven high.
    void connect_reset_line(Gpio& gpio);

    // Takes effect at once: a babbling module starts sending.
    void set_fault(WiflyFault fault);
    WiflyFault fault() const { return config_.fault; }
    // Supply lost (reported as a fault) and back: without power the module is
    // held as in reset; it boots again once powered with the line high.
    void set_power(bool on);
    bool powered() const { return powered_; }
    WiflyProfile profile() const { return config_.profile; }

    const WiflyRecord& record() const { return record_; }
    bool in_reset() const { return in_reset_; }
    bool ready() const { return ready_; }
    bool in_command_mode() const { return command_mode_; }
    bool associated() const { return associated_; }
    bool connected() const { return connection_ != nullptr; }
    double baud() const { return baud_; }
    trace::PowerMode power_mode() const { return power_; }

    void receive_from_chip(std::uint8_t byte, double baud) override;

private:
    void frame_sent(std::uint64_t ticket) override;
    struct Chunk {
        Cycles not_before;
        std::string bytes;
        std::function<void()> on_start;
        std::size_t sent = 0;
    };

    // TcpClient
    void on_data(const std::string& bytes) override;
    void on_closed() override;

    // Output: chunks go out in order, one character time apart.
    void send(std::string bytes, std::uint64_t delay_ns = 0, std::function<void()> on_start = {});
    void reply(std::string bytes) { send(std::move(bytes), config_.reply_ns); }
    void then(std::uint64_t delay_ns, std::function<void()> action) { send({}, delay_ns, std::move(action)); }
    void pump();
    Cycles after_ns(std::uint64_t ns) const;

    void update_running();
    void enter_reset();
    void boot();
    void autojoin_status();
    bool strict() const { return config_.profile == WiflyProfile::strict; }
    void data_byte(std::uint8_t byte);
    void command_byte(std::uint8_t byte);
    void guard_expired();
    void pass_line();
    void close_connection(WiflyCloseCause cause, bool tell);

    // Commands (wifly_commands.cpp).
    void execute(const std::string& line);
    void cmd_set(const std::vector<std::string>& words, const std::string& line);
    void cmd_get(const std::vector<std::string>& words);
    void cmd_show(const std::vector<std::string>& words);
    void cmd_join(const std::vector<std::string>& words);
    void cmd_open(const std::vector<std::string>& words);
    void cmd_close();
    void cmd_ping(const std::vector<std::string>& words);
    void cmd_reboot();
    std::string setting(const std::string& key) const;
    void state(trace::ModuleState state) {
        hub_.emit<trace::ModuleStateChange>(state);
        power_update();
    }
    // The supply current's mode follows reset, association and the radio.
    void power_update();
    void transmit(std::size_t payload_bytes);
    void injected() { hub_.emit<trace::FaultInjected>(std::string_view(to_string(config_.fault))); }

    Engine& engine_;
    SerialLine& uart_;
    Network* network_;
    trace::Hub& hub_;
    WiflyConfig config_;
    WiflyRecord record_;
    std::mt19937 rng_;

    double baud_;
    FrameLength frame_length_;
    bool powered_ = true;
    bool reset_line_high_ = false;
    bool in_reset_ = true;
    bool ready_ = false;
    bool command_mode_ = false;
    bool associated_ = false;
    bool opened_from_command_ = false;
    Cycles booted_at_ = 0;
    unsigned dollars_ = 0;
    std::string line_;
    std::map<std::string, std::string> settings_;
    std::map<std::string, std::string> saved_;
    std::unique_ptr<TcpConnection> connection_;

    std::deque<Chunk> out_;
    bool line_busy_ = false;
    std::uint64_t frames_sent_ = 0;
    std::uint64_t awaited_frame_ = 0;  // the frame the line tells the end of; 0 for none
    bool pumping_ = false;
    Timer tx_timer_;
    Timer boot_timer_;
    Timer guard_timer_;
    Timer drop_timer_;
    Timer autojoin_timer_;
    Timer radio_timer_;
    Cycles radio_busy_until_ = 0;
    trace::PowerMode power_ = trace::PowerMode::reset;
    trace::Subscription reset_line_;
};

}  // namespace sim
