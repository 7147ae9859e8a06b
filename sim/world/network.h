// The modelled network behind the Wi-Fi module: a host table and TCP
// services. The module model connects by host name and port; services (relay
// server, lab data service, or a bridge to a real TCP server) accept
// connections and talk back through the client's end. Latency is modelled in
// virtual time by the network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

// The connecting side's end of a connection (the module model).
class TcpClient {
public:
    virtual ~TcpClient() = default;
    virtual void on_data(const std::string& bytes) = 0;
    // The server closed the connection or it dropped.
    virtual void on_closed() = 0;
};

// What the client holds of an open connection.
class TcpConnection {
public:
    virtual ~TcpConnection() = default;
    virtual void send(const std::string& bytes) = 0;
    virtual void close() = 0;
};

// A listening service; accept() returns the server's end for one client, or
// nullptr to refuse it. The network calls the server's end: send() hands it
// the client's bytes, close() tells it the client closed. The server answers
// through the TcpClient it was given, which stays valid while its end lives.
class TcpService {
public:
    virtual ~TcpService() = default;
    virtual std::unique_ptr<TcpConnection> accept(TcpClient& client) = 0;
};

enum class ConnectResult { ok, unknown_host, refused, unreachable };

class Network {
public:
    // The services of the network report to hub.
    Network(Engine& engine, trace::Hub& hub, std::uint64_t one_way_latency_ns = 2'000'000);
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    void add_host(const std::string& name, const std::string& address);
    void listen(const std::string& name, std::uint16_t port, TcpService& service);
    // Resolves and connects; data and closes travel with the network latency,
    // in order (pieces sent at one instant arrive as one). The client hears
    // nothing after its own close() or after on_closed(); letting the
    // connection go closes it.
    std::unique_ptr<TcpConnection> connect(const std::string& name, std::uint16_t port, TcpClient& client,
                                           ConnectResult& result);
    bool resolves(const std::string& name) const;
    std::string address_of(const std::string& name) const;

    Engine& engine() { return engine_; }
    trace::Hub& hub() { return hub_; }
    std::uint64_t latency_ns() const { return latency_ns_; }
    // Applies to what is sent from now on; order on a connection is kept.
    void set_latency_ns(std::uint64_t ns) { latency_ns_ = ns; }
    // The share of segments lost on the way, 0 to 1, from now on. TCP sends
    // a lost segment again after its retransmission time-out (1 s, doubling),
    // holding back what follows; after kMaxRetransmissions losses in a row
    // the connection breaks at both ends. Each loss is reported as a fault.
    static constexpr unsigned kMaxRetransmissions = 5;
    static constexpr std::uint64_t kRetransmissionTimeoutNs = 1'000'000'000;
    void set_loss(double share) { loss_ = share; }
    double loss() const { return loss_; }
    // A service that is down refuses new connections (reported as a fault),
    // and its open connections break as it goes down.
    void set_service_down(const std::string& name, std::uint16_t port, bool down);

    // An unreachable host resolves but cannot be connected to.
    void set_reachable(const std::string& name, bool reachable);
    // Stops a service (listening and its open connections, whose clients
    // see the connection dropped). A service calls it before it goes away.
    void unlisten(TcpService& service);
    std::size_t open_connections() const;

private:
    class Link;
    class ClientEnd;
    void collect_finished();
    // The extra delay of a segment sent now, and whether it never arrives.
    std::uint64_t retransmission_delay_ns(bool& lost_for_good);

    Engine& engine_;
    trace::Hub& hub_;
    std::uint64_t latency_ns_;
    std::map<std::string, std::string> hosts_;
    std::map<std::pair<std::string, std::uint16_t>, TcpService*> services_;
    std::set<std::string> unreachable_;
    std::set<std::pair<std::string, std::uint16_t>> down_;
    double loss_ = 0.0;
    std::mt19937 rng_{1};  // NOLINT(cert-msc32-c,cert-msc51-cpp): the world is deterministic
    std::vector<std::shared_ptr<Link>> links_;
    int delivering_ = 0;
};

}  // namespace sim
