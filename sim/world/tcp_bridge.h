// A bridge from the modelled network to a real TCP server, for a relay
// running outside the simulator. Only loopback addresses are accepted unless
// remote ones are allowed explicitly.
//
// In virtual time (set_virtual_time), virtual time stands still while the
// answer to a request is on its way from the real server: the bridge waits
// for the whole answer, within a wall-clock bound, and hands it on at once,
// so that it reaches the module one modelled latency later; against a
// deterministic server a run is reproducible. An answer later than the bound
// counts as lost (status 0, reported) and its bytes are dropped.
//
// Otherwise (paced runs) virtual time never waits: each connection polls its
// socket without blocking once per network latency step and delivers
// whatever has arrived; an answer the server is slow to give arrives at a
// later step, or after the module has moved on.
//
// Either way each connection polls for what the server sends unasked,
// connecting blocks (short, and on loopback immediate), and a close with
// requests still unanswered awaits their answers within the bound, for the
// status of each record, unless the answers cannot be followed. A server
// that closes in the middle of an answer is reported.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/world/http_server.h"
#include "sim/world/network.h"

namespace sim {

struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};

// "HOST:PORT", "[V6]:PORT"; false with an error text when malformed.
bool parse_host_port(std::string_view text, HostPort& out, std::string& error);

class TcpBridge : public TcpService {
public:
    using ErrorFn = std::function<void(const std::string&)>;

    // Resolves and checks the address; nullptr and an error text if it is
    // malformed, does not resolve, or is not loopback (unless allowed).
    static std::unique_ptr<TcpBridge> create(Network& network, std::string_view address, std::string& error,
                                             bool allow_remote = false);
    ~TcpBridge() override;
    TcpBridge(const TcpBridge&) = delete;
    TcpBridge& operator=(const TcpBridge&) = delete;

    // Sends connections to this host and port to the real server instead
    // (the host is added to the table with the server's address if missing).
    void route(const std::string& host, std::uint16_t port);

    // A connection that cannot be made is refused, with an error reported.
    std::unique_ptr<TcpConnection> accept(TcpClient& client) override;

    void on_error(ErrorFn fn) { on_error_ = std::move(fn); }
    void set_virtual_time(bool on) { virtual_time_ = on; }
    // How long, in wall time, an answer is awaited.
    void set_answer_bound(std::chrono::milliseconds bound) { answer_bound_ = bound; }
    const std::string& last_error() const { return last_error_; }
    // The numeric address connected to, "127.0.0.1:8082" or "[::1]:8082".
    const std::string& target() const { return target_; }

    // The requests forwarded are reported to the network's hub as received
    // when the module sent them, and as answered with the status of the real
    // server's answer (0 if the connection ended without one), under the host
    // name the bridge was last routed as.
    const std::string& service() const { return service_; }

private:
    class Connection;
    TcpBridge(Network& network, const sockaddr_storage& address, socklen_t length, std::string target);
    void report(const std::string& message);
    void received(const http::RequestRecord& record);
    void answered(const http::RequestRecord& record);

    Network& network_;
    sockaddr_storage address_;
    socklen_t length_;
    std::string target_;
    ErrorFn on_error_;
    std::string last_error_;
    std::string service_;
    bool virtual_time_ = false;
    std::chrono::milliseconds answer_bound_{5000};
};

}  // namespace sim
