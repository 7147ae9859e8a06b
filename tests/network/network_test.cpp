#include "sim/world/network.h"

#include <gtest/gtest.h>

#include "net_fixture.h"

namespace {

using nettest::Arrival;
using nettest::kLatencyNs;
using nettest::RecordingClient;
using sim::ConnectResult;

// Records what reaches the server's end and echoes data back; closes back
// when told to by a byte '#'.
class EchoService : public sim::TcpService {
public:
    explicit EchoService(sim::Engine& engine) : engine_(engine) {}
    std::unique_ptr<sim::TcpConnection> accept(sim::TcpClient& client) override {
        if (refuse) return nullptr;
        return std::make_unique<End>(*this, client);
    }

    bool refuse = false;
    std::vector<Arrival> arrivals;
    bool end_destroyed = false;

private:
    class End : public sim::TcpConnection {
    public:
        End(EchoService& service, sim::TcpClient& client) : service_(service), client_(client) {}
        ~End() override { service_.end_destroyed = true; }
        void send(const std::string& bytes) override {
            service_.arrivals.push_back({service_.engine_.now_ns(), bytes});
            if (bytes == "#")
                client_.on_closed();
            else
                client_.on_data(bytes);
        }
        void close() override { service_.arrivals.push_back({service_.engine_.now_ns(), {}}); }

    private:
        EchoService& service_;
        sim::TcpClient& client_;
    };
    sim::Engine& engine_;
};

class NetworkTest : public ::testing::Test {
protected:
    NetworkTest() {
        net.add_host("relay.boya.local", "192.168.1.10");
        net.add_host("far.boya.local", "10.9.9.9");
        net.listen("relay.boya.local", 8082, echo);
        net.listen("far.boya.local", 8082, echo);
        net.set_reachable("far.boya.local", false);
    }
    std::unique_ptr<sim::TcpConnection> open() {
        ConnectResult result{};
        auto connection = net.connect("relay.boya.local", 8082, client, result);
        EXPECT_EQ(result, ConnectResult::ok);
        return connection;
    }

    sim::Engine engine{nettest::kClockHz};
    EchoService echo{engine};
    sim::trace::Hub hub{engine};
    sim::Network net{engine, hub, kLatencyNs};
    RecordingClient client{engine};
};

TEST_F(NetworkTest, ConnectResults) {
    struct Case {
        const char* host;
        std::uint16_t port;
        bool refuse;
        ConnectResult expected;
    };
    const Case cases[] = {
        {"relay.boya.local", 8082, false, ConnectResult::ok},
        {"nowhere.boya.local", 8082, false, ConnectResult::unknown_host},
        {"far.boya.local", 8082, false, ConnectResult::unreachable},
        {"relay.boya.local", 80, false, ConnectResult::refused},
        {"relay.boya.local", 8082, true, ConnectResult::refused},
    };
    for (const Case& c : cases) {
        echo.refuse = c.refuse;
        ConnectResult result{};
        auto connection = net.connect(c.host, c.port, client, result);
        EXPECT_EQ(result, c.expected) << c.host << ":" << c.port << " refuse=" << c.refuse;
        EXPECT_EQ(connection != nullptr, c.expected == ConnectResult::ok);
    }
    EXPECT_EQ(net.address_of("relay.boya.local"), "192.168.1.10");
    EXPECT_EQ(net.address_of("nowhere.boya.local"), "");
}

TEST_F(NetworkTest, DataTravelsWithOneWayLatencyInOrder) {
    auto connection = open();
    nettest::run_until_ns(engine, 1'000'000);
    connection->send("uno");
    connection->send("dos");
    nettest::run_until_ns(engine, 1'500'000);
    connection->send("tres");
    nettest::run_until_ns(engine, 1'000'000 + kLatencyNs - 10);  // one cycle before
    EXPECT_TRUE(echo.arrivals.empty());
    nettest::run_for_ns(engine, 10 * kLatencyNs);
    // Pieces sent at one instant arrive as one.
    ASSERT_EQ(echo.arrivals.size(), 2u);
    EXPECT_EQ(echo.arrivals[0].t_ns, 1'000'000 + kLatencyNs);
    EXPECT_EQ(echo.arrivals[0].bytes, "unodos");
    EXPECT_EQ(echo.arrivals[1].t_ns, 1'500'000 + kLatencyNs);
    ASSERT_EQ(client.arrivals.size(), 2u);
    EXPECT_EQ(client.arrivals[0].t_ns, 1'000'000 + 2 * kLatencyNs);
    EXPECT_EQ(client.received, "unodostres");
}

TEST_F(NetworkTest, ClientCloseFollowsItsDataAndEndsDelivery) {
    auto connection = open();
    connection->send("a");
    connection->close();
    connection->send("late");
    nettest::run_for_ns(engine, 10 * kLatencyNs);
    ASSERT_EQ(echo.arrivals.size(), 2u);
    EXPECT_EQ(echo.arrivals[0].bytes, "a");
    EXPECT_EQ(echo.arrivals[1].bytes, "");
    EXPECT_EQ(echo.arrivals[1].t_ns, kLatencyNs);
    // The echo of "a" was in flight when the client closed: it is not delivered.
    EXPECT_TRUE(client.arrivals.empty());
    EXPECT_EQ(net.open_connections(), 0u);
}

TEST_F(NetworkTest, ServerCloseReachesClientAfterLatency) {
    auto connection = open();
    connection->send("#");
    nettest::run_for_ns(engine, 10 * kLatencyNs);
    ASSERT_EQ(client.arrivals.size(), 1u);
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(client.arrivals[0].t_ns, 2 * kLatencyNs);
    connection->send("after");
    nettest::run_for_ns(engine, 10 * kLatencyNs);
    EXPECT_EQ(echo.arrivals.size(), 1u);
}

TEST_F(NetworkTest, DroppingTheHandleClosesTheConnection) {
    open()->send("x");
    nettest::run_for_ns(engine, 10 * kLatencyNs);
    ASSERT_EQ(echo.arrivals.size(), 2u);
    EXPECT_EQ(echo.arrivals[1].bytes, "");
    EXPECT_TRUE(client.arrivals.empty());
    // A later connection collects the finished one.
    auto again = open();
    EXPECT_TRUE(echo.end_destroyed);
    EXPECT_EQ(net.open_connections(), 1u);
}

TEST_F(NetworkTest, UnlistenDropsOpenConnections) {
    auto connection = open();
    nettest::run_for_ns(engine, kLatencyNs);
    net.unlisten(echo);
    EXPECT_TRUE(echo.end_destroyed);
    nettest::run_for_ns(engine, kLatencyNs);
    EXPECT_TRUE(client.closed);
    ConnectResult result{};
    EXPECT_EQ(net.connect("relay.boya.local", 8082, client, result), nullptr);
    EXPECT_EQ(result, ConnectResult::refused);
}

TEST_F(NetworkTest, LatencyChangeKeepsOrder) {
    auto connection = open();
    connection->send("slow");
    net.set_latency_ns(kLatencyNs / 4);
    nettest::run_for_ns(engine, kLatencyNs / 2);
    connection->send("fast");
    nettest::run_for_ns(engine, 10 * kLatencyNs);
    ASSERT_EQ(echo.arrivals.size(), 1u);
    EXPECT_EQ(echo.arrivals[0].bytes, "slowfast");
    EXPECT_EQ(echo.arrivals[0].t_ns, kLatencyNs);
}

TEST_F(NetworkTest, AServiceDownRefusesAndBreaksItsConnectionsUntilUp) {
    auto connection = open();
    net.set_service_down("relay.boya.local", 8082, true);
    EXPECT_TRUE(echo.end_destroyed);
    nettest::run_for_ns(engine, 2 * kLatencyNs);
    EXPECT_TRUE(client.closed);
    ConnectResult result{};
    EXPECT_EQ(net.connect("relay.boya.local", 8082, client, result), nullptr);
    EXPECT_EQ(result, ConnectResult::refused);
    net.set_service_down("relay.boya.local", 8082, false);
    EXPECT_NE(net.connect("relay.boya.local", 8082, client, result), nullptr);
    EXPECT_EQ(result, ConnectResult::ok);
}

// A lost segment comes one retransmission time-out later and holds back
// what follows; a segment lost every time breaks the connection.
TEST_F(NetworkTest, LossDelaysInOrderAndTotalLossBreaks) {
    std::vector<std::string> faults;
    auto seen = hub.subscribe([&](const sim::trace::FaultInjected& f) { faults.emplace_back(f.kind); });
    auto connection = open();
    net.set_loss(0.5);
    for (int i = 0; i < 20; ++i) {
        connection->send(std::string(1, static_cast<char>('a' + i)));
        nettest::run_for_ns(engine, 10 * kLatencyNs);
    }
    nettest::run_for_ns(engine, 200'000'000'000ull);
    std::string arrived;
    for (const auto& a : echo.arrivals) arrived += a.bytes;
    EXPECT_EQ(arrived, "abcdefghijklmnopqrst");
    EXPECT_FALSE(faults.empty());
    EXPECT_GT(echo.arrivals.back().t_ns, 190 * kLatencyNs + sim::Network::kRetransmissionTimeoutNs);

    net.set_loss(1.0);
    connection->send("gone");
    nettest::run_for_ns(engine, 100'000'000'000ull);
    EXPECT_TRUE(client.closed);
    EXPECT_EQ(echo.arrivals.back().bytes, "") << "the server end heard the break";
}

}  // namespace
