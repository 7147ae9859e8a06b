// The simulator program: exit status, wire log, relay log and a real relay.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
#include <nlohmann/json.hpp>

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
                      StatusCase{"UnwritableWireLog", "--wire-log /nonexistent/dir/wire.csv --duration 1s", 2},
                      StatusCase{"UnwritableJsonSummary", "--summary-json /nonexistent/s.json --duration 1s", 2},
                      StatusCase{"UnknownRegisterBlock", "--reg-trace /dev/null --reg-filter UART7 --duration 1s", 2}),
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

struct FullCase {
    const char* name;
    const char* option;
    const char* what;
};

class FullDevice : public SimProgram, public ::testing::WithParamInterface<FullCase> {};

// The write fails (at once, or when the buffer is handed over): the run ends,
// the summary comes out, and the last line says which file and why.
TEST_P(FullDevice, FailedWriteEndsTheRunWithStatusOneAfterTheSummary) {
    const Outcome o = run(std::string("--duration 40s --quiet --temperature 30.6 ") + GetParam().option + " /dev/full");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find("--- summary ---"), std::string::npos);
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(o.err))
        if (!line.starts_with("==")) lines.push_back(line);  // the sanitizer's own notes
    ASSERT_EQ(lines.size(), 1u) << o.err;
    EXPECT_EQ(lines[0], std::string("nerifon-sim: cannot write ") + GetParam().what + " /dev/full: No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDevice,
                         ::testing::Values(FullCase{"WireLog", "--wire-log", "wire log"},
                                           FullCase{"RelayLog", "--relay-log", "relay log"},
                                           FullCase{"RegisterTrace", "--reg-trace", "register trace"},
                                           FullCase{"JsonSummary", "--summary-json", "JSON summary"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimProgram, OneFileForTwoOutputsIsRefusedAndLeftAlone) {
    {
        std::ofstream(path("kept.csv")) << "earlier run\n";
    }
    fs::create_symlink(path("kept.csv"), path("link.csv"));
    const std::string cases[] = {
        "--wire-log '" + path("kept.csv") + "' --relay-log '" + path("kept.csv") + "'",
        "--wire-log '" + path("kept.csv") + "' --summary-json '" + (dir_ / "." / "kept.csv").string() + "'",
        "--reg-trace '" + path("link.csv") + "' --wire-log '" + path("kept.csv") + "'",
        "--relay-log '" + path("new.jsonl") + "' --summary-json '" + path("new.jsonl") + "'",
    };
    for (const std::string& args : cases) {
        const Outcome o = run("--duration 1s --quiet " + args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.err.find("name the same file"), std::string::npos) << o.err;
        EXPECT_EQ(split_lines(o.err).size(), 1u) << o.err;
    }
    EXPECT_EQ(read_file(path("kept.csv")), "earlier run\n");
    EXPECT_FALSE(fs::exists(path("new.jsonl")));
}

TEST_F(SimProgram, AFileAnotherRunWritesIsRefusedAndLeftAlone) {
    {
        std::ofstream(path("busy.csv")) << "the other run's rows\n";
    }
    const int fd = ::open(path("busy.csv").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const Outcome o = run("--duration 1s --quiet --wire-log '" + path("busy.csv") + "'");
    ::close(fd);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("being written by another run"), std::string::npos) << o.err;
    EXPECT_EQ(read_file(path("busy.csv")), "the other run's rows\n");
}

TEST_F(SimProgram, JsonSummaryCarriesTheTextSummarysFiguresAndTheOptions) {
    const Outcome o = run("--duration 170s --quiet --temperature 30.6 --summary-json '" + path("s.json") + "'");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto j = nlohmann::json::parse(read_file(path("s.json")));
    const auto figure = [&](const std::string& label) {
        const auto at = o.out.find("\n" + label + " ");
        if (at == std::string::npos) return std::string("(missing)");
        const auto value = o.out.find_first_not_of(' ', at + label.size() + 1);
        return o.out.substr(value, o.out.find_first_of(" \n", value) - value);
    };
    EXPECT_EQ(j.at("virtual_time_ns"), 170'000'000'000ull);
    EXPECT_EQ(std::to_string(j.at("samples").get<int>()), figure("samples (A/D conversions)"));
    EXPECT_EQ(std::to_string(j.at("readings_queued").get<int>()), figure("readings queued"));
    EXPECT_EQ(std::to_string(j.at("upload_cycles").get<int>()), figure("upload cycles (Wi-Fi set-ups)"));
    EXPECT_EQ(std::to_string(j.at("readings_uploaded").get<int>()), figure("sensor-database readings uploaded"));
    EXPECT_EQ(std::to_string(j.at("stats_uploaded").get<int>()), figure("stats requests uploaded"));
    EXPECT_EQ(std::to_string(j.at("relay_requests").get<int>()), figure("relay requests"));
    EXPECT_EQ(std::to_string(j.at("console_lines").get<int>()), figure("console lines"));
    EXPECT_EQ(j.at("readings_uploaded"), 3);
    EXPECT_TRUE(j.at("halt_reason").is_null());
    EXPECT_TRUE(j.at("stopped_by").is_null());
    EXPECT_EQ(j.at("options").at("duration_ns"), 170'000'000'000ull);
    EXPECT_EQ(j.at("options").at("temperature_c"), 30.6);
    EXPECT_EQ(j.at("options").at("summary_json"), path("s.json"));
    ASSERT_FALSE(j.at("exceptions_taken").empty());
    EXPECT_EQ(j.at("exceptions_taken")[0].at("name"), "SVCall");
}

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

class StopSignal : public SimProgram, public ::testing::WithParamInterface<SignalCase> {};

// A long run stopped from outside: whole rows in the logs, the summary with
// the virtual time reached, the signal's status.
TEST_P(StopSignal, EndsTheRunWithWholeRowsAndTheSummary) {
    const std::string wire = path("wire.csv"), out = path("stdout"), err = path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string relay = path("relay.jsonl");
    std::vector<std::string> args = {NERIFON_SIM_CLI, "--duration", "30d", "--quiet", "--wire-log", wire,
                                     "--relay-log", relay};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, NERIFON_SIM_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Once several stdio buffers of rows have gone out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto written = [&wire] {
        std::error_code ec;
        const auto size = fs::file_size(wire, ec);
        return ec ? 0 : size;
    };
    while (written() < 300'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), GetParam().status) << read_file(err);

    const std::string log = read_file(wire);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const auto rows = split_lines(log);
    ASSERT_GT(rows.size(), 1000u);
    const std::regex row(R"(\d+,[013],(tx|rx),\d{1,3})");
    std::size_t bad = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) bad += !std::regex_match(rows[i], row);
    EXPECT_EQ(bad, 0u);
    const std::string relay_log = read_file(relay);
    EXPECT_TRUE(relay_log.empty() || relay_log.back() == '\n');

    const std::string text = read_file(out);
    EXPECT_NE(text.find("--- summary ---"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("(stopped by ") + GetParam().name + ")"), std::string::npos) << text;
    EXPECT_EQ(text.find("virtual time                       2592000.000 s"), std::string::npos) << "ran to its end";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130}, SignalCase{"SIGTERM", SIGTERM, 143}),
                         [](const auto& p) { return std::string(p.param.name); });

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
