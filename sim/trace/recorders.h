// Sinks that keep what they hear, for tests and short runs: their memory
// grows with the run, so the buoy's normal run uses none of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/trace/hub.h"
#include "sim/world/http_server.h"
#include "sim/world/wifly_module.h"

namespace sim {

// A console line as a transcript keeps it.
struct ConsoleLine {
    std::uint64_t t_ns;  // first byte of the line on the wire
    std::string text;    // without the CR LF
};

namespace trace {

// The console's lines, and every byte that left the console UART's pin.
class ConsoleTranscript {
public:
    explicit ConsoleTranscript(Hub& hub, int port = 3);
    const std::vector<sim::ConsoleLine>& lines() const { return lines_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::vector<sim::ConsoleLine> lines_;
    std::string bytes_;
    Subscription line_;
    Subscription frame_;
};

// The requests one service answered (or lost), in order; an empty service
// name takes those of every service.
class RequestLog {
public:
    RequestLog(Hub& hub, std::string service);
    const std::vector<http::RequestRecord>& records() const { return records_; }

private:
    std::string service_;
    std::vector<http::RequestRecord> records_;
    Subscription subscription_;
};

// What the Wi-Fi module was told and did.
struct WiflyJoin {
    std::string ssid;
    std::string key;
    bool success;
};
struct WiflyOpen {
    std::string host;
    std::uint16_t port;
    ConnectResult result;
};

class ModuleHistory {
public:
    explicit ModuleHistory(Hub& hub);
    // A record that the subscriptions fill and readers take as plain data.
    // NOLINTBEGIN(cppcoreguidelines-non-private-member-variables-in-classes)
    std::vector<std::string> commands;  // every command line, in order
    std::vector<WiflyJoin> joins;
    std::vector<WiflyOpen> opens;
    std::vector<WiflyCloseCause> closes;
    std::string to_server;  // every byte passed over a connection
    // NOLINTEND(cppcoreguidelines-non-private-member-variables-in-classes)

private:
    std::vector<Subscription> subscriptions_;
};

}  // namespace trace
}  // namespace sim
