#include "sim/world/tcp_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "sim/trace/recorders.h"

namespace {

using nettest::kLatencyNs;
using nettest::RecordingClient;

constexpr int kWallGuardMs = 5000;  // only so that a broken test cannot hang

// A real TCP server on 127.0.0.1, driven step by step by the test.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), len), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackServer() {
        close_peer();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    bool accept_one() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kWallGuardMs) != 1) return false;
        peer_ = ::accept(listener_, nullptr, nullptr);
        return peer_ >= 0;
    }
    std::string read(std::size_t n) {
        std::string got;
        char buffer[512];
        pollfd p{peer_, POLLIN, 0};
        while (got.size() < n && ::poll(&p, 1, kWallGuardMs) == 1) {
            const ssize_t r = ::recv(peer_, buffer, sizeof buffer, 0);
            if (r <= 0) break;
            got.append(buffer, static_cast<std::size_t>(r));
        }
        return got;
    }
    void write(const std::string& bytes) { EXPECT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void close_peer() {
        if (peer_ >= 0) ::close(peer_);
        peer_ = -1;
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

class BridgeTest : public ::testing::Test {
protected:
    // Network latency steps until the condition holds (the real server's
    // bytes arrive in wall time), within a bound.
    template <typename Cond>
    bool step_until(Cond cond) {
        for (int i = 0; i < 1000 && !cond(); ++i) nettest::run_for_ns(engine, kLatencyNs);
        return cond();
    }

    sim::Engine engine{nettest::kClockHz};
    sim::trace::Hub hub{engine};
    sim::trace::RequestLog bridged{hub, ""};
    sim::Network net{engine, hub, kLatencyNs};
    RecordingClient client{engine};
    std::string error;
};

TEST_F(BridgeTest, CarriesBytesBothWays) {
    LoopbackServer server;
    auto bridge = sim::TcpBridge::create(net, server.address(), error);
    ASSERT_NE(bridge, nullptr) << error;
    bridge->route("relay.boya.local", 8082);
    EXPECT_EQ(net.address_of("relay.boya.local"), "127.0.0.1");
    EXPECT_EQ(bridge->target(), server.address());

    sim::ConnectResult result{};
    auto connection = net.connect("relay.boya.local", 8082, client, result);
    ASSERT_EQ(result, sim::ConnectResult::ok);
    ASSERT_TRUE(server.accept_one());

    const std::string request = "GET /quel/rest/stats?nid=1&data=5.0000 HTTP/1.1\r\nHost: relay.boya.local\r\n\r\n\r\n";
    connection->send(request);
    nettest::run_for_ns(engine, kLatencyNs);
    EXPECT_EQ(server.read(request.size()), request);
    EXPECT_TRUE(bridged.records().empty());  // recorded once answered

    const std::string reply = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
    server.write(reply);
    EXPECT_TRUE(step_until([&] { return client.received.size() >= reply.size(); }));
    EXPECT_EQ(client.received, reply);
    ASSERT_EQ(bridged.records().size(), 1u);
    EXPECT_EQ(bridged.records()[0].path, "/quel/rest/stats");
    EXPECT_EQ(bridged.records()[0].status, 201);
    EXPECT_EQ(bridged.records()[0].t_ns, kLatencyNs);

    // A request left unanswered is recorded when the connection ends.
    const std::string unanswered = "GET /b HTTP/1.1\r\nHost: r\r\n\r\n";
    connection->send(unanswered);
    nettest::run_for_ns(engine, kLatencyNs);
    EXPECT_EQ(server.read(unanswered.size()), unanswered);

    server.close_peer();
    EXPECT_TRUE(step_until([&] { return client.closed; }));
    EXPECT_EQ(bridge->last_error(), "");
    ASSERT_EQ(bridged.records().size(), 2u);
    EXPECT_EQ(bridged.records()[1].path, "/b");
    EXPECT_EQ(bridged.records()[1].status, 0);
}

TEST_F(BridgeTest, CloseReadsTheStatusOfAnAnswerNotYetPolled) {
    LoopbackServer server;
    auto bridge = sim::TcpBridge::create(net, server.address(), error);
    ASSERT_NE(bridge, nullptr) << error;
    auto connection = bridge->accept(client);  // the bridge's end, without the network's latency
    ASSERT_NE(connection, nullptr) << bridge->last_error();
    ASSERT_TRUE(server.accept_one());

    const std::string request = "GET /a HTTP/1.1\r\nHost: r\r\n\r\n";
    connection->send(request);
    EXPECT_EQ(server.read(request.size()), request);
    server.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    connection->close();  // in the same virtual instant: no poll has run
    ASSERT_EQ(bridged.records().size(), 1u);
    EXPECT_EQ(bridged.records()[0].status, 200);
    EXPECT_TRUE(client.received.empty());
}

TEST_F(BridgeTest, NoServerListeningIsARefusedConnection) {
    std::uint16_t port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    auto bridge = sim::TcpBridge::create(net, "localhost:" + std::to_string(port), error);
    ASSERT_NE(bridge, nullptr) << error;
    std::string reported;
    bridge->on_error([&](const std::string& message) { reported = message; });
    bridge->route("relay.boya.local", 8082);
    sim::ConnectResult result{};
    EXPECT_EQ(net.connect("relay.boya.local", 8082, client, result), nullptr);
    EXPECT_EQ(result, sim::ConnectResult::refused);
    EXPECT_NE(reported.find("cannot connect to the relay at 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << reported;
}

TEST_F(BridgeTest, AddressChecks) {
    struct Case {
        const char* address;
        bool allow_remote;
        const char* error_part;  // nullptr: accepted
    };
    const Case cases[] = {
        {"127.0.0.1:8082", false, nullptr},
        {"127.3.2.1:8082", false, nullptr},
        {"[::1]:8082", false, nullptr},
        {"localhost:8082", false, nullptr},
        {"192.0.2.7:8082", false, "not a loopback address"},
        {"[2001:db8::1]:8082", false, "not a loopback address"},
        {"192.0.2.7:8082", true, nullptr},
        {"127.0.0.1", false, "expected HOST:PORT"},
        {"127.0.0.1:0", false, "port from 1 to 65535"},
        {"127.0.0.1:70000", false, "port from 1 to 65535"},
        {":8082", false, "expected HOST:PORT"},
        {"[::1]8082", false, "expected [ADDRESS]:PORT"},
    };
    for (const Case& c : cases) {
        error.clear();
        auto bridge = sim::TcpBridge::create(net, c.address, error, c.allow_remote);
        if (c.error_part == nullptr) {
            EXPECT_NE(bridge, nullptr) << c.address << ": " << error;
        } else {
            EXPECT_EQ(bridge, nullptr) << c.address;
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.address << ": " << error;
        }
    }
}

// In virtual time: a server on a thread of its own answers the first
// request by a script of pieces, each after a pause in wall time.
struct Piece {
    int pause_ms;
    std::string bytes;  // empty: close the connection
};

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Piece> script) : script_(std::move(script)) {
        thread_ = std::thread([this] {
            if (!server_.accept_one()) return;
            server_.read(kRequest.size());
            for (const Piece& p : script_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(p.pause_ms));
                if (p.bytes.empty()) return server_.close_peer();
                server_.write(p.bytes);
            }
            server_.read(1);  // until the bridge closes
        });
    }
    ~ScriptedServer() { thread_.join(); }
    std::string address() const { return server_.address(); }

    static inline const std::string kRequest = "GET /a HTTP/1.1\r\nHost: r\r\n\r\n";

private:
    LoopbackServer server_;
    std::vector<Piece> script_;
    std::thread thread_;
};

struct HeldCase {
    const char* name;
    std::vector<Piece> script;
    int status;            // of the record
    std::string received;  // by the module's end, one latency after the request
    std::string reported;  // part of the error reported, or ""
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldAnswer : public BridgeTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldAnswer, ReachesTheModuleAtTheModelledLatency) {
    const HeldCase& c = GetParam();
    ScriptedServer server(c.script);
    auto bridge = sim::TcpBridge::create(net, server.address(), error);
    ASSERT_NE(bridge, nullptr) << error;
    bridge->set_virtual_time(true);
    bridge->set_answer_bound(std::chrono::milliseconds(300));
    std::string reported;
    bridge->on_error([&](const std::string& m) { reported = m; });
    bridge->route("relay.boya.local", 8082);
    sim::ConnectResult result{};
    auto connection = net.connect("relay.boya.local", 8082, client, result);
    ASSERT_EQ(result, sim::ConnectResult::ok);
    connection->send(ScriptedServer::kRequest);
    // The request arrives after one latency; virtual time stands while the
    // server answers; the answer comes back one latency later.
    nettest::run_until_ns(engine, 2 * kLatencyNs);
    EXPECT_EQ(client.received, c.received);
    ASSERT_EQ(bridged.records().size(), 1u);
    EXPECT_EQ(bridged.records()[0].status, c.status);
    if (c.reported.empty())
        EXPECT_EQ(reported, "");
    else
        EXPECT_NE(reported.find(c.reported), std::string::npos) << reported;
    connection->close();
    nettest::run_for_ns(engine, 2 * kLatencyNs);
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    VirtualTime, HeldAnswer,
    ::testing::Values(
        HeldCase{"slow_but_whole", {{100, kOk}, {100, "OK\n"}}, 200, kOk + "OK\n", ""},
        HeldCase{"too_late", {{600, kOk + "OK\n"}}, 0, "", "within 300 ms: 1 request(s) count as lost"},
        HeldCase{"cut_mid_answer", {{10, kOk + "O"}, {10, ""}}, 200, kOk + "O", "closed the connection in the middle of an answer"},
        // An answer the scanner cannot follow is not waited for.
        HeldCase{"unframed", {{10, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nOK\n"}}, 200,
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nOK\n", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// A close with a request still open waits no longer once the answer
// cannot be followed: the record is unanswered.
TEST_F(BridgeTest, CloseGivesUpOnAnAnswerItCannotFollow) {
    ScriptedServer server({{0, "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"}});
    auto bridge = sim::TcpBridge::create(net, server.address(), error);
    ASSERT_NE(bridge, nullptr) << error;
    bridge->set_answer_bound(std::chrono::milliseconds(60'000));
    auto connection = bridge->accept(client);
    ASSERT_NE(connection, nullptr);
    connection->send(ScriptedServer::kRequest);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    connection->close();
    ASSERT_EQ(bridged.records().size(), 1u);
    EXPECT_EQ(bridged.records()[0].status, 0);
}

}  // namespace
