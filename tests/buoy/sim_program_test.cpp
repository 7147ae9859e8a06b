// The simulator program: exit status, wire log, relay log and a real relay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "buoy_run.h"
#include "buoy_texts.h"
#include "sim/buoy/run.h"

namespace buoytest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStats = "/quel/rest/stats?nid=480213&ip=192.168.1.8&app=Boya&data=30.5861";
constexpr const char* kDatabase = "/Tidelog/REST/WebService/SetSensorValueById?id=5&value=30.5861";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class SimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nerifon-sim-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    Outcome run(const std::string& args) const {
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        const std::string command =
            std::string("'") + NERIFON_SIM_CLI + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

struct StatusCase {
    const char* name;
    const char* args;
    int status;
};

class ExitStatus : public SimProgram, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, MatchesTheOutcome) {
    const Outcome o = run(GetParam().args);
    EXPECT_EQ(o.status, GetParam().status) << o.err;
    if (GetParam().status == 2) {
        // One line naming the reason.
        EXPECT_TRUE(o.err.starts_with("nerifon-sim: ")) << o.err;
        EXPECT_EQ(split_lines(o.err).size(), 1u) << o.err;
        EXPECT_TRUE(o.out.empty());
    } else {
        EXPECT_NE(o.out.find("--- summary ---"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitStatus,
    ::testing::Values(StatusCase{"Completed", "--duration 2s --quiet", 0},
                      StatusCase{"UnknownOption", "--loud", 2},
                      StatusCase{"MissingValue", "--duration", 2},
                      StatusCase{"BadDuration", "--duration soon", 2},
                      StatusCase{"UnknownFault", "--module-fault sulky", 2},
                      StatusCase{"RemoteRelay", "--relay 192.0.2.1:8082 --duration 1s", 2},
                      StatusCase{"UnwritableWireLog", "--wire-log /nonexistent/dir/wire.csv --duration 1s", 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimProgram, ConsoleLinesLedByTheirVirtualTimeUnlessAskedNot) {
    const std::string first_lines = kOnline + "\n" + kStarting + "\n";
    const Outcome plain = run("--duration 1s --no-timestamps");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(plain.out.starts_with(first_lines)) << plain.out;

    const Outcome timed = run("--duration 1s");
    ASSERT_EQ(timed.status, 0) << timed.err;
    const std::vector<std::string> lines = split_lines(timed.out);
    ASSERT_GE(lines.size(), 2u) << timed.out;
    const std::regex stamp(R"(\[ *\d+\.\d{6}\] (.*))");
    std::smatch m;
    std::string texts;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], m, stamp)) << lines[i];
        texts += m[1].str() + "\n";
    }
    EXPECT_EQ(texts, first_lines);
}

TEST_F(SimProgram, WireLogHasTheHeaderAndOneRowPerByte) {
    const Outcome o = run("--duration 40s --quiet --temperature 30.6 --wire-log '" + path("wire.csv") + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto rows = split_lines(read_file(path("wire.csv")));
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(rows[0], "t_ns,port,dir,byte");

    std::string console, module_tx;
    std::size_t module_rx = 0;
    unsigned long long last_ns = 0;
    bool well_formed = true, ordered = true;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        unsigned long long t = 0;
        int port = -1;
        char dir[3] = {};
        unsigned byte = 256;
        const bool parsed = std::sscanf(rows[i].c_str(), "%llu,%d,%2[a-z],%u", &t, &port, dir, &byte) == 4;
        const std::string d = dir;
        well_formed = well_formed && parsed && (port == 0 || port == 1 || port == 3) && (d == "tx" || d == "rx") &&
                      byte < 256;
        ordered = ordered && t >= last_ns;
        last_ns = t;
        if (port == kConsolePort && d == "tx") console.push_back(static_cast<char>(byte));
        if (port == kModulePort && d == "tx") module_tx.push_back(static_cast<char>(byte));
        if (port == kModulePort && d == "rx") ++module_rx;
    }
    EXPECT_TRUE(well_formed);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(console, crlf(kOnline) + crlf(kStarting) + crlf(leido("30.59")) + crlf(recibido("30.59")) +
                           crlf(enviado("30.59")));
    EXPECT_TRUE(module_tx == upload_cycle("30.5861")) << redacted(module_tx);
    EXPECT_GT(module_rx, 0u);  // the module's replies
}

TEST_F(SimProgram, RelayLogHasOneJsonLinePerRequest) {
    const Outcome o = run("--duration 40s --quiet --temperature 30.6 --relay-log '" + path("relay.jsonl") + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = split_lines(read_file(path("relay.jsonl")));
    ASSERT_EQ(lines.size(), 2u);
    const std::string host = std::string(",\"host\":\"") + NERIFON_RELAY_HOST + "\",\"status\":200}";
    const std::string expected[] = {
        "\"method\":\"GET\",\"path\":\"/quel/rest/stats\",\"query\":[[\"nid\",\"480213\"],[\"ip\",\"192.168.1.8\"],"
        "[\"app\",\"Boya\"],[\"data\",\"30.5861\"]]" + host,
        "\"method\":\"GET\",\"path\":\"/Tidelog/REST/WebService/SetSensorValueById\",\"query\":[[\"id\",\"5\"],"
        "[\"value\",\"30.5861\"]]" + host};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(lines[i].starts_with("{\"t_ns\":")) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
    }
}

// A TCP server on a loopback port that records what one client sends, and
// answers each request with 200.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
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
    ~LoopbackServer() {
        stop();
        if (listener_ >= 0) ::close(listener_);
    }
    int port() const { return port_; }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Valid once stopped.
    const std::string& received() const { return received_; }

private:
    void serve() {
        int client = -1;
        // Once stopped, a connection is still read to its end.
        for (;;) {
            pollfd p{client < 0 ? listener_ : client, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                if (stop_) break;
                continue;
            }
            if (client < 0) {
                client = ::accept(listener_, nullptr, nullptr);
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
            static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            for (std::size_t at = received_.find("\r\n\r\n", scanned_); at != std::string::npos;
                 at = received_.find("\r\n\r\n", scanned_)) {
                scanned_ = at + 4;
                (void)::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
            }
        }
        if (client >= 0) ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::string received_;
    std::size_t scanned_ = 0;
};

TEST_F(SimProgram, RelayOptionReachesARealServerOnLoopback) {
    LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    const Outcome o = run("--duration 40s --quiet --temperature 30.6 --relay 127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(o.status, 0) << o.err;
    server.stop();
    EXPECT_EQ(server.received(), request(kStats) + request(kDatabase));
    EXPECT_NE(o.out.find("readings uploaded  1\n"), std::string::npos) << o.out;  // the server's answer counted
}

}  // namespace
}  // namespace buoytest

namespace buoytest {
namespace {

std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

// A fault the command line cannot cause: an interrupt the firmware has no
// handler for, raised during the run, stops the core; the run says why.
TEST(SimProgramRun, HaltedCoreGivesStatusOneAndTheReason) {
    sim::RunConfig options;
    options.duration_ns = 90'000'000'000ull;
    sim::Buoy buoy(sim::BuoyConfig{});
    constexpr int kTimer0 = 1;
    sim::Timer fault(buoy.board().engine(), [&buoy] {
        buoy.board().cpu().set_irq_enabled(kTimer0, true);
        buoy.board().cpu().set_pending(sim::Cpu::kIrqBase + kTimer0);
    });
    fault.at_ns(5'000'000'000ull);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(sim::run_buoy(options, buoy, out, err), 1);
    const std::string reason = read_all(err);
    EXPECT_NE(reason.find("halted at 5."), std::string::npos) << reason;
    EXPECT_NE(reason.find("TIMER0"), std::string::npos) << reason;
    EXPECT_NE(read_all(out).find("--- summary ---"), std::string::npos);
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
}  // namespace buoytest
