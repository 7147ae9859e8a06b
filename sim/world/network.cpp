#include "sim/world/network.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace sim {

// One connection: a queue of deliveries in each direction, each carried by
// its own timer, so data and closes arrive one latency after they were sent
// and in the order they were sent.
class Network::Link {
public:
    Link(Network& network, TcpClient& client, TcpService& service)
        : network_(&network),
          client_(&client),
          service_(&service),
          to_client_(*this),
          upstream_timer_(network.engine(), [this] { deliver_upstream(); }),
          downstream_timer_(network.engine(), [this] { deliver_downstream(); }) {}

    bool open(TcpService& service) {
        server_end_ = service.accept(to_client_);
        return server_end_ != nullptr;
    }

    // From the client's end.
    void client_send(const std::string& bytes) {
        if (network_ == nullptr || client_closed_ || bytes.empty()) return;
        enqueue(upstream_, upstream_timer_, Delivery{0, false, bytes});
    }
    void client_close() {
        if (network_ == nullptr || client_closed_) return;
        client_closed_ = true;
        client_ = nullptr;
        enqueue(upstream_, upstream_timer_, Delivery{0, true, {}});
    }

    // From the server's end.
    void server_send(const std::string& bytes) {
        if (network_ == nullptr || server_closed_ || bytes.empty()) return;
        enqueue(downstream_, downstream_timer_, Delivery{0, false, bytes});
    }
    void server_close() {
        if (network_ == nullptr || server_closed_) return;
        server_closed_ = true;
        enqueue(downstream_, downstream_timer_, Delivery{0, true, {}});
    }

    // The service went away: the client sees the connection dropped.
    void drop_server() {
        upstream_.clear();
        upstream_timer_.cancel();
        server_end_.reset();
        service_ = nullptr;
        server_told_ = true;
        server_close();
    }

    // The network went away: nothing is delivered any more.
    void detach() {
        upstream_timer_.cancel();
        downstream_timer_.cancel();
        upstream_.clear();
        downstream_.clear();
        server_end_.reset();
        client_ = nullptr;
        network_ = nullptr;
    }

    bool finished() const {
        return upstream_.empty() && downstream_.empty() && client_ == nullptr && (server_closed_ || server_told_);
    }
    TcpService* service() const { return service_; }

private:
    struct Delivery {
        Cycles due;
        bool close;
        std::string bytes;
        bool breaks = false;  // lost for good: the connection breaks when it was due
    };

    // Both ends hear the connection closed; nothing more is delivered.
    void break_link() {
        upstream_.clear();
        downstream_.clear();
        upstream_timer_.cancel();
        downstream_timer_.cancel();
        server_closed_ = true;
        if (server_end_ != nullptr && !server_told_) {
            server_told_ = true;
            server_end_->close();
        }
        server_told_ = true;
        if (TcpClient* client = std::exchange(client_, nullptr)) {
            client_closed_ = true;
            client->on_closed();
        }
    }

    class ToClient : public TcpClient {
    public:
        explicit ToClient(Link& link) : link_(link) {}
        void on_data(const std::string& bytes) override { link_.server_send(bytes); }
        void on_closed() override { link_.server_close(); }

    private:
        Link& link_;
    };

    void enqueue(std::deque<Delivery>& queue, Timer& timer, Delivery delivery) {
        Engine& engine = network_->engine();
        const std::uint64_t extra = network_->retransmission_delay_ns(delivery.breaks);
        delivery.due = engine.now() + engine.cycles_for_ns(network_->latency_ns() + extra);
        if (!queue.empty()) {
            Delivery& last = queue.back();
            delivery.due = std::max(delivery.due, last.due);
            // Data sent at one instant travels as one piece, as on a stream.
            if (last.due == delivery.due && !last.close && !delivery.close && !last.breaks && !delivery.breaks) {
                last.bytes += delivery.bytes;
                return;
            }
        }
        queue.push_back(std::move(delivery));
        if (!timer.armed()) timer.at(queue.front().due);
    }

    template <typename Deliver>
    void drain(std::deque<Delivery>& queue, Timer& timer, Deliver deliver) {
        // Finished links are not collected while one of them is delivering.
        Network* network = network_;
        ++network->delivering_;
        while (network_ != nullptr && !queue.empty() && queue.front().due <= network_->engine().now()) {
            Delivery d = std::move(queue.front());
            queue.pop_front();
            deliver(d);
        }
        if (network_ != nullptr && !queue.empty() && !timer.armed()) timer.at(queue.front().due);
        --network->delivering_;
    }

    void deliver_upstream() {
        drain(upstream_, upstream_timer_, [this](const Delivery& d) {
            if (d.breaks) return break_link();
            if (server_end_ == nullptr || server_told_) return;
            if (d.close) {
                server_told_ = true;
                server_end_->close();
            } else if (!server_closed_) {
                server_end_->send(d.bytes);
            }
        });
    }

    void deliver_downstream() {
        drain(downstream_, downstream_timer_, [this](const Delivery& d) {
            if (d.breaks) return break_link();
            if (client_ == nullptr) return;
            if (d.close) {
                // After the server's close the client's end is finished too.
                TcpClient* client = client_;
                client_ = nullptr;
                client_closed_ = true;
                client->on_closed();
            } else {
                client_->on_data(d.bytes);
            }
        });
    }

    Network* network_;
    TcpClient* client_;
    TcpService* service_;
    ToClient to_client_;
    std::unique_ptr<TcpConnection> server_end_;
    std::deque<Delivery> upstream_;
    std::deque<Delivery> downstream_;
    Timer upstream_timer_;
    Timer downstream_timer_;
    bool client_closed_ = false;
    bool server_closed_ = false;
    bool server_told_ = false;
};

// What the client holds; letting it go closes the connection.
class Network::ClientEnd : public TcpConnection {
public:
    explicit ClientEnd(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    ~ClientEnd() override { link_->client_close(); }
    ClientEnd(const ClientEnd&) = delete;
    ClientEnd& operator=(const ClientEnd&) = delete;
    void send(const std::string& bytes) override { link_->client_send(bytes); }
    void close() override { link_->client_close(); }

private:
    std::shared_ptr<Link> link_;
};

Network::Network(Engine& engine, trace::Hub& hub, std::uint64_t one_way_latency_ns)
    : engine_(engine), hub_(hub), latency_ns_(one_way_latency_ns) {}

Network::~Network() {
    for (auto& link : links_) link->detach();
}

void Network::add_host(const std::string& name, const std::string& address) { hosts_[name] = address; }

void Network::listen(const std::string& name, std::uint16_t port, TcpService& service) {
    services_[{name, port}] = &service;
}

void Network::set_reachable(const std::string& name, bool reachable) {
    if (reachable)
        unreachable_.erase(name);
    else
        unreachable_.insert(name);
}

void Network::set_service_down(const std::string& name, std::uint16_t port, bool down) {
    if (!down) {
        down_.erase({name, port});
        return;
    }
    if (!down_.insert({name, port}).second) return;
    const auto found = services_.find({name, port});
    if (found == services_.end()) return;
    for (auto& link : links_)
        if (link->service() == found->second) link->drop_server();
}

std::uint64_t Network::retransmission_delay_ns(bool& lost_for_good) {
    lost_for_good = false;
    if (!(loss_ > 0.0)) return 0;
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::uint64_t delay = 0;
    for (unsigned lost = 0; draw(rng_) < loss_; ++lost) {
        hub_.emit<trace::FaultInjected>(std::string_view("network loss"));
        if (lost == kMaxRetransmissions) {
            lost_for_good = true;
            return delay;
        }
        delay += kRetransmissionTimeoutNs << lost;
    }
    return delay;
}

void Network::unlisten(TcpService& service) {
    std::erase_if(services_, [&](const auto& entry) { return entry.second == &service; });
    for (auto& link : links_)
        if (link->service() == &service) link->drop_server();
}

std::unique_ptr<TcpConnection> Network::connect(const std::string& name, std::uint16_t port, TcpClient& client,
                                                ConnectResult& result) {
    collect_finished();
    if (!resolves(name)) {
        result = ConnectResult::unknown_host;
        return nullptr;
    }
    if (unreachable_.contains(name)) {
        result = ConnectResult::unreachable;
        return nullptr;
    }
    if (down_.contains({name, port})) {
        hub_.emit<trace::FaultInjected>(std::string_view("connection refused"));
        result = ConnectResult::refused;
        return nullptr;
    }
    const auto found = services_.find({name, port});
    if (found == services_.end()) {
        result = ConnectResult::refused;
        return nullptr;
    }
    auto link = std::make_shared<Link>(*this, client, *found->second);
    if (!link->open(*found->second)) {
        result = ConnectResult::refused;
        return nullptr;
    }
    links_.push_back(link);
    result = ConnectResult::ok;
    return std::make_unique<ClientEnd>(std::move(link));
}

bool Network::resolves(const std::string& name) const { return hosts_.contains(name); }

std::string Network::address_of(const std::string& name) const {
    const auto found = hosts_.find(name);
    return found == hosts_.end() ? std::string{} : found->second;
}

std::size_t Network::open_connections() const {
    return static_cast<std::size_t>(std::count_if(links_.begin(), links_.end(), [](const auto& l) { return !l->finished(); }));
}

void Network::collect_finished() {
    if (delivering_ > 0) return;
    std::erase_if(links_, [](const auto& link) { return link->finished(); });
}

}  // namespace sim
