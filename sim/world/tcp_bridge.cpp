#include "sim/world/tcp_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "sim/parse/number.h"
#include "sim/world/http_response.h"

namespace sim {
namespace {

constexpr int kConnectWaitMs = 2000;
constexpr std::size_t kReadChunk = 4096;
constexpr std::uint64_t kMinPollNs = 1'000'000;

bool is_loopback(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(a);
        return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
    }
    if (a.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
        if (IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr) && in6.sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

std::string numeric_ip(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    return text;
}

std::string numeric(const sockaddr_storage& a) {
    const bool v4 = a.ss_family == AF_INET;
    const std::uint16_t port = v4 ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                  : reinterpret_cast<const sockaddr_in6&>(a).sin6_port;
    std::string text = v4 ? std::string{} : std::string{"["};
    text += numeric_ip(a);
    text += v4 ? ":" : "]:";
    text += std::to_string(ntohs(port));
    return text;
}

// A literal address, or "localhost" as 127.0.0.1, without a name lookup.
bool literal_address(const HostPort& hp, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    auto& in = reinterpret_cast<sockaddr_in&>(out);
    const std::string host = hp.host == "localhost" ? "127.0.0.1" : hp.host;
    if (inet_pton(AF_INET, host.c_str(), &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        in.sin_port = htons(hp.port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
    if (inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(hp.port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

bool look_up(const HostPort& hp, sockaddr_storage& out, socklen_t& length, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(hp.port);
    const int rc = getaddrinfo(hp.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "relay address " + hp.host + ": " + gai_strerror(rc);
        return false;
    }
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

// Owns a socket descriptor.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

bool parse_host_port(std::string_view text, HostPort& out, std::string& error) {
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "relay address \"" + std::string{text} + "\": expected [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon) {
            error = "relay address \"" + std::string{text} + "\": expected HOST:PORT";
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const auto value = parse::unsigned_integer(port);
    if (host.empty() || !value || *value == 0 || *value > 65535) {
        error = "relay address \"" + std::string{text} + "\": expected HOST:PORT with a port from 1 to 65535";
        return false;
    }
    out.host = std::string{host};
    out.port = static_cast<std::uint16_t>(*value);
    return true;
}

// One connection through to the real server.
class TcpBridge::Connection : public TcpConnection {
public:
    Connection(TcpBridge& bridge, TcpClient& client, int fd)
        : bridge_(bridge), client_(client), socket_(fd), poll_(bridge.network_.engine(), [this] { poll(); }) {
        schedule();
    }
    // Let go without a close (the service went down): what is open is lost.
    ~Connection() override {
        if (socket_.get() >= 0) unanswered();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(const std::string& bytes) override {
        if (socket_.get() < 0) return;
        observe(bytes);
        outbound_ += bytes;
        flush();
        if (bridge_.virtual_time_ && !held_out_ && !pending_.empty()) hold_for_answers();
    }

    void close() override {
        poll_.cancel();
        await_answers();
        socket_.reset();
        unanswered();
    }

private:
    void schedule() {
        Engine& engine = bridge_.network_.engine();
        poll_.after(engine.cycles_for_ns(std::max(bridge_.network_.latency_ns(), kMinPollNs)));
    }

    void flush() {
        while (!outbound_.empty()) {
            const ssize_t n = ::send(socket_.get(), outbound_.data(), outbound_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            if (n < 0) return drop("send to " + bridge_.target_ + ": " + std::strerror(errno));
            outbound_.erase(0, static_cast<std::size_t>(n));
        }
    }

    void poll() {
        flush();
        char buffer[kReadChunk];
        while (socket_.get() >= 0) {
            const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                arrived(std::string(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n == 0) return server_closed();
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return drop("receive from " + bridge_.target_ + ": " + std::strerror(errno));
        }
        if (socket_.get() >= 0) schedule();
    }

    // Bytes from the server: followed for the records and handed to the
    // module (an answer later than the bound still comes, late, as it would).
    void arrived(const std::string& bytes) {
        answered(bytes);
        client_.on_data(bytes);
    }

    // Virtual time stands still until every request written has its whole
    // answer, the answers cannot be followed, the server closes, or the
    // bound passes: then the requests still open count as lost.
    void hold_for_answers() {
        const auto deadline = std::chrono::steady_clock::now() + bridge_.answer_bound_;
        char buffer[kReadChunk];
        while (socket_.get() >= 0 && !(pending_.empty() && responses_.idle()) && !responses_.lost()) {
            flush();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return too_late();
            pollfd p{socket_.get(), static_cast<short>(POLLIN | (outbound_.empty() ? 0 : POLLOUT)), 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return drop("poll " + bridge_.target_ + ": " + std::strerror(errno));
            if (ready == 0) return too_late();
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                arrived(std::string(buffer, static_cast<std::size_t>(n)));
            } else if (n == 0) {
                return server_closed();
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return drop("receive from " + bridge_.target_ + ": " + std::strerror(errno));
            }
        }
    }

    void too_late() {
        if (pending_.empty()) return;
        bridge_.report("no whole answer from the relay at " + bridge_.target_ + " within " +
                       std::to_string(bridge_.answer_bound_.count()) + " ms: " + std::to_string(pending_.size()) +
                       " request(s) count as lost");
        late_answers_ += pending_.size();
        unanswered();
        // The answers cannot be waited for any more on this connection.
        held_out_ = true;
    }

    // The module closes in virtual time, possibly before a real server can
    // have answered in wall time: the answers to requests still open are
    // read, within the bound, only for their status.
    void await_answers() {
        const auto deadline = std::chrono::steady_clock::now() + bridge_.answer_bound_;
        char buffer[kReadChunk];
        while (socket_.get() >= 0 && !pending_.empty() && !responses_.lost()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd p{socket_.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                answered(std::string(buffer, static_cast<std::size_t>(n)));
            } else if (n == 0) {
                if (cut_short()) report_cut();
                return;
            } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return;
            }
        }
    }

    bool cut_short() const { return !responses_.idle() && !responses_.lost() && !responses_.runs_to_close(); }

    void server_closed() {
        if (cut_short()) report_cut();
        drop({});
    }

    void report_cut() {
        bridge_.report("the relay at " + bridge_.target_ + " closed the connection in the middle of an answer");
    }

    // The real server closed or the connection failed.
    void drop(const std::string& error) {
        socket_.reset();
        poll_.cancel();
        unanswered();
        if (!error.empty()) bridge_.report(error);
        client_.on_closed();
    }

    // Requests are recorded once the real server's answer shows their status,
    // or with status 0 when the connection ends without one.
    void observe(const std::string& bytes) {
        if (parser_.failed()) return;
        parser_.feed(bytes);
        const std::uint64_t now = bridge_.network_.engine().now_ns();
        while (parser_.has_request()) {
            const http::Request r = parser_.pop();
            pending_.push_back({now, r.method, r.path, r.params, r.host(), 0, {}});
            bridge_.received(pending_.back());
            responses_.expect(r.method == "HEAD");
        }
        if (parser_.failed()) {
            const http::Request& r = parser_.partial();
            pending_.push_back({now, r.method, r.path, http::parse_query(r.query), r.host(), 0,
                                http::to_string(parser_.error())});
            bridge_.received(pending_.back());
            responses_.expect(false);
        }
    }

    void answered(const std::string& bytes) {
        responses_.feed(bytes);
        while (responses_.has_status()) {
            const int status = responses_.pop_status();
            if (late_answers_ > 0) {
                --late_answers_;
                continue;
            }
            if (pending_.empty()) continue;
            http::RequestRecord r = std::move(pending_.front());
            pending_.pop_front();
            r.status = status;
            bridge_.answered(r);
        }
    }

    void unanswered() {
        while (!pending_.empty()) {
            bridge_.answered(pending_.front());
            pending_.pop_front();
        }
    }

    TcpBridge& bridge_;
    TcpClient& client_;
    Socket socket_;
    Timer poll_;
    std::string outbound_;
    http::RequestParser parser_;
    http::ResponseScanner responses_;
    std::deque<http::RequestRecord> pending_;
    std::size_t late_answers_ = 0;  // answers still to come for requests counted as lost
    bool held_out_ = false;
};

std::unique_ptr<TcpBridge> TcpBridge::create(Network& network, std::string_view address, std::string& error,
                                             bool allow_remote) {
    HostPort hp;
    if (!parse_host_port(address, hp, error)) return nullptr;
    sockaddr_storage resolved{};
    socklen_t length = 0;
    if (!literal_address(hp, resolved, length) && !look_up(hp, resolved, length, error)) return nullptr;
    if (!allow_remote && !is_loopback(resolved)) {
        error = "relay address " + std::string{address};
        if (numeric(resolved) != address) error += " (" + numeric(resolved) + ")";
        error += " is not a loopback address; a remote relay must be allowed explicitly";
        return nullptr;
    }
    return std::unique_ptr<TcpBridge>(new TcpBridge(network, resolved, length, numeric(resolved)));
}

TcpBridge::TcpBridge(Network& network, const sockaddr_storage& address, socklen_t length, std::string target)
    : network_(network), address_(address), length_(length), target_(std::move(target)) {}

TcpBridge::~TcpBridge() { network_.unlisten(*this); }

void TcpBridge::route(const std::string& host, std::uint16_t port) {
    if (!network_.resolves(host)) network_.add_host(host, numeric_ip(address_));
    network_.listen(host, port, *this);
    service_ = host;
}

std::unique_ptr<TcpConnection> TcpBridge::accept(TcpClient& client) {
    Socket s{::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (s.get() < 0) {
        report("relay socket: " + std::string{std::strerror(errno)});
        return nullptr;
    }
    int rc = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&address_), length_);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{s.get(), POLLOUT, 0};
        rc = ::poll(&p, 1, kConnectWaitMs);
        int so_error = ETIMEDOUT;
        socklen_t len = sizeof so_error;
        if (rc > 0) getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
        errno = so_error;
        rc = so_error == 0 ? 0 : -1;
    }
    if (rc < 0) {
        report("cannot connect to the relay at " + target_ + ": " + std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<Connection>(*this, client, s.release());
}

void TcpBridge::report(const std::string& message) {
    last_error_ = message;
    if (on_error_) on_error_(message);
}

void TcpBridge::received(const http::RequestRecord& record) {
    network_.hub().report(trace::HttpRequest{record.t_ns, service_, record});
}

void TcpBridge::answered(const http::RequestRecord& record) {
    network_.hub().report(trace::HttpAnswer{network_.engine().now_ns(), service_, record});
}

}  // namespace sim
