// A bridge from the modelled network to a real TCP server, for a relay
// running outside the simulator. Only loopback addresses are accepted unless
// remote ones are allowed explicitly.
//
// Virtual time never waits for the real server: each connection polls its
// socket without blocking once per network latency step and delivers
// whatever has arrived; bytes from the module are written at once. A reply
// that the real server is slow to give arrives at a later step, or after the
// module has moved on. Connecting blocks (short, and on loopback immediate),
// and so does a close with requests still unanswered: their answers are
// awaited, within a bound, for the status of each record. Runs through a
// bridge are not reproducible.
#pragma once

#include <sys/socket.h>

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
};

}  // namespace sim
