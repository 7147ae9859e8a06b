// A real relay in virtual time: against a deterministic loopback server of
// the test's own, two runs give the same logs, byte for byte, though the
// server takes wall time over each answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Serves one connection after another: each request (empty lines before its
// request line ignored, as HTTP allows) gets the same answer after a pause.
class DeterministicRelay {
public:
    explicit DeterministicRelay(std::chrono::milliseconds pause) : pause_(pause) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~DeterministicRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            talk(client);
            ::close(client);
        }
    }
    void talk(int client) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                if (stop_) return;
                continue;
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            while (pending.starts_with("\r\n")) pending.erase(0, 2);
            for (std::size_t end = pending.find("\r\n\r\n"); end != std::string::npos; end = pending.find("\r\n\r\n")) {
                pending.erase(0, end + 4);
                while (pending.starts_with("\r\n")) pending.erase(0, 2);
                std::this_thread::sleep_for(pause_);
                static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nOK\n";
                (void)::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
                ++requests_;
            }
        }
    }

    std::chrono::milliseconds pause_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};

class RealRelay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nerifon-relay-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Logs {
        int status;
        std::string wire;
        std::string relay;
        std::string summary;
    };
    Logs run(const std::string& name, int port) const {
        const fs::path wire = dir_ / (name + ".csv"), relay = dir_ / (name + ".jsonl"), out = dir_ / (name + ".out");
        const std::string command = std::string("'") + NERIFON_SIM_CLI + "' --duration 3m --no-timestamps --relay 127.0.0.1:" +
                                    std::to_string(port) + " --wire-log '" + wire.string() + "' --relay-log '" +
                                    relay.string() + "' >'" + out.string() + "' 2>&1";
        const int raw = std::system(command.c_str());
        // The wall time and the speed are the only figures that differ.
        std::string summary;
        std::istringstream lines(read_file(out));
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("wall time") && !line.starts_with("ratio")) summary += line + "\n";
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(wire), read_file(relay), summary};
    }
    fs::path dir_;
};

TEST_F(RealRelay, TwoRunsAgainstADeterministicServerGiveTheSameLogs) {
    DeterministicRelay server(std::chrono::milliseconds(30));
    ASSERT_NE(server.port(), 0);
    const Logs first = run("first", server.port());
    const Logs second = run("second", server.port());
    ASSERT_EQ(first.status, 0) << first.summary;
    ASSERT_EQ(second.status, 0) << second.summary;
    EXPECT_EQ(server.requests(), 12) << "two requests per reading, three readings, two runs";
    // The server's answers crossed UART0: they are in the wire log.
    EXPECT_NE(first.relay.find("\"status\":200"), std::string::npos) << first.relay;
    EXPECT_EQ(first.relay, second.relay);
    EXPECT_TRUE(first.wire == second.wire) << "the wire logs differ";
    EXPECT_EQ(first.summary, second.summary);
    EXPECT_NE(first.summary.find("relay requests lost or refused     0"), std::string::npos) << first.summary;
}

}  // namespace
