// A bench for the Wi-Fi module model: a serial line standing in for the chip's
// UART, a modelled network with one echoing service, and virtual time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/world/network.h"
#include "sim/trace/recorders.h"
#include "sim/world/wifly_module.h"

namespace wifly_test {

constexpr std::uint32_t kClockHz = 100'000'000;
constexpr double kChipBaud = 57870.0;  // UART0's divisor at 25 MHz
constexpr std::uint64_t kMs = 1'000'000;
constexpr const char* kSsid = "Bo1";
constexpr const char* kKey = "0123456789abcdef0123456789a";
constexpr const char* kRelay = "relay.local";
constexpr std::uint16_t kRelayPort = 8082;

struct LineByte {
    std::uint64_t ns;
    std::uint8_t byte;
    double baud;
};

class ChipLine : public sim::SerialLine {
public:
    explicit ChipLine(sim::Engine& engine) : engine_(engine) {}
    void attach(sim::SerialPeer* peer) override { peer_ = peer; }
    void send_to_chip(std::uint8_t byte, double baud) override { bytes.push_back({engine_.now_ns(), byte, baud}); }
    sim::SerialPeer* peer() const { return peer_; }

    std::string text_since(std::size_t first = 0) const {
        std::string s;
        for (std::size_t i = first; i < bytes.size(); ++i) s.push_back(static_cast<char>(bytes[i].byte));
        return s;
    }

    std::vector<LineByte> bytes;

private:
    sim::Engine& engine_;
    sim::SerialPeer* peer_ = nullptr;
};

// The relay's stand-in: records what arrives and answers each request line.
class EchoService : public sim::TcpService {
public:
    class End : public sim::TcpConnection {
    public:
        End(EchoService& service, sim::TcpClient& client) : service_(service), client_(client) {}
        void send(const std::string& bytes) override {
            service_.received.push_back(bytes);
            if (bytes.starts_with("GET ")) client_.on_data("HTTP/1.1 200 OK\r\n");
        }
        void close() override { ++service_.closed; }

    private:
        EchoService& service_;
        sim::TcpClient& client_;
    };

    std::unique_ptr<sim::TcpConnection> accept(sim::TcpClient& client) override {
        ++accepted;
        clients.push_back(&client);
        return std::make_unique<End>(*this, client);
    }

    std::vector<std::string> received;
    std::vector<sim::TcpClient*> clients;
    int accepted = 0;
    int closed = 0;
};

class WiflyBench : public ::testing::Test {
protected:
    explicit WiflyBench(sim::WiflyFault fault = sim::WiflyFault::none) : engine(kClockHz), line(engine), network(engine, hub) {
        network.add_host(kRelay, "10.0.0.2");
        network.listen(kRelay, kRelayPort, relay);
        config.network.ssid = kSsid;
        config.network.secret = kKey;
        config.fault = fault;
    }

    sim::WiflyModule& module() {
        if (!module_) module_ = std::make_unique<sim::WiflyModule>(engine, line, &network, hub, config);
        return *module_;
    }

    void run_for_ms(std::uint64_t ms) { run_until_ns(engine.now_ns() + ms * kMs); }
    void run_until_ns(std::uint64_t ns) {
        const sim::Cycles end = engine.at_ns(ns);
        while (engine.next_event() <= end) {
            engine.advance_to(engine.next_event());
            engine.run_due();
        }
        engine.advance_to(end);
    }

    // The chip sends bytes back to back at its own rate.
    void type(const std::string& text, double baud = kChipBaud) {
        const sim::Cycles frame = sim::SerialLine::frame_cycles(engine, baud);
        for (char c : text) {
            run_until_ns(engine.to_ns(engine.now() + frame));
            module().receive_from_chip(static_cast<std::uint8_t>(c), baud);
        }
    }

    // Reset released, banner read, command mode entered.
    void power_up() {
        module().set_reset_line(true);
        run_for_ms(500);
    }
    void enter_command_mode() {
        power_up();
        type("$$$");
        run_for_ms(300);
    }
    // One command line and what came back within the wait.
    std::string command(const std::string& text, std::uint64_t wait_ms = 50) {
        const std::size_t first = line.bytes.size();
        type(text + "\r\n");
        run_for_ms(wait_ms);
        return line.text_since(first);
    }
    void join_and_open() {
        enter_command_mode();
        command(std::string("set wlan key ") + kKey);
        command(std::string("join ") + kSsid, 3000);
        command(std::string("open ") + kRelay + " " + std::to_string(kRelayPort), 1000);
    }

    sim::Engine engine;
    sim::trace::Hub hub{engine};
    sim::trace::ModuleHistory history{hub};
    ChipLine line;
    sim::Network network;
    EchoService relay;
    sim::WiflyConfig config;

private:
    std::unique_ptr<sim::WiflyModule> module_;
};

}  // namespace wifly_test
