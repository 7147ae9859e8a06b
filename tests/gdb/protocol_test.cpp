// nerifon-sim's GDB server against raw packets: bad checksums, malformed
// and unknown packets, the interrupt byte, a second debugger, and a
// connection that ends inside a packet. Wall-clock limits only guard a hung
// simulator; nothing is asserted on them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/gdb/rsp.h"
#include "sim/image/elf_image.h"

extern char** environ;

namespace {

constexpr int kGuardMs = 120'000;
const std::string kElf = std::string(NERIFON_IMAGE_DIR) + "/Nerifon.elf";

#define REQUIRE_NERIFON_ELF()                                                        \
    do {                                                                             \
        if (!std::filesystem::exists(kElf)) GTEST_SKIP() << "no " << kElf;           \
    } while (0)

// nerifon-sim on the image with a GDB server on a free port.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> extra, const std::string& elf = kElf) {
        std::vector<std::string> args = {NERIFON_SIM, "--image", elf, "--gdb", "0", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int err = posix_spawn(&pid_, NERIFON_SIM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        err_fd_ = fds[0];
        if (err != 0) throw std::runtime_error("spawn");
        while (port_ == 0 && read_err()) {
            const auto at = err_.find("listening on 127.0.0.1:");
            const auto eol = at == std::string::npos ? at : err_.find('\n', at);
            if (eol != std::string::npos) port_ = std::stoi(err_.substr(at + 23, eol - at - 23));
        }
    }
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(err_fd_);
    }
    int port() const { return port_; }
    // The exit status, with all it wrote on standard error.
    int wait() {
        while (read_err()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& err() const { return err_; }

private:
    bool read_err() {
        pollfd p{err_fd_, POLLIN, 0};
        if (::poll(&p, 1, kGuardMs) <= 0) return false;
        char buf[512];
        const ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0) return false;
        err_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int err_fd_ = -1;
    int port_ = 0;
    std::string err_;
};

// A debugger's end of the connection, speaking raw bytes.
class Client {
public:
    explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void send_raw(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // The next event from the server: an acknowledgement or a packet;
    // empty when the connection ended.
    std::optional<sim::gdb::RspEvent> next() {
        while (events_.empty()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, kGuardMs) <= 0) return std::nullopt;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            std::vector<sim::gdb::RspEvent> got;
            reader_.feed(std::string_view(buf, static_cast<std::size_t>(n)), got);
            events_.insert(events_.end(), got.begin(), got.end());
        }
        auto e = events_.front();
        events_.erase(events_.begin());
        return e;
    }
    // The next packet's payload, past acknowledgements and console output.
    std::optional<std::string> reply() {
        for (;;) {
            auto e = next();
            if (!e) return std::nullopt;
            if (e->kind != sim::gdb::RspEvent::Kind::packet) continue;
            if (e->payload.size() > 1 && e->payload[0] == 'O' && e->payload != "OK") continue;
            return e->payload;
        }
    }
    std::optional<std::string> request(const std::string& payload) {
        send_raw(sim::gdb::frame(payload));
        return reply();
    }

private:
    int fd_;
    bool connected_ = false;
    sim::gdb::RspReader reader_{1 << 16};
    std::vector<sim::gdb::RspEvent> events_;
};

std::string checksummed(const std::string& payload) { return sim::gdb::frame(payload); }

// A packet as GDB frames binary data: its escapes already in the payload.
std::string framed_as_is(const std::string& payload) {
    unsigned sum = 0;
    for (const char c : payload) sum += static_cast<std::uint8_t>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + payload + tail;
}

TEST(GdbProtocol, AnswersBadChecksumsMalformedAndUnknownPackets) {
    REQUIRE_NERIFON_ELF();
    Simulator sim({"--gdb-wait", "--duration", "1s"});
    ASSERT_NE(sim.port(), 0) << sim.err();
    Client gdb(sim.port());
    ASSERT_TRUE(gdb.connected());

    // A bad checksum is refused with '-', and the packet sent again is answered.
    gdb.send_raw("$?#00");
    auto e = gdb.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, sim::gdb::RspEvent::Kind::nak);
    EXPECT_EQ(gdb.request("?"), "T05");

    struct Case {
        std::string request, reply;
    };
    const Case cases[] = {
        {"qNerifonNothing", ""},             // unknown: the empty reply
        {"vMustReplyEmpty", ""},
        {"Z9,1000,2", ""},                   // an unknown breakpoint type
        {"m10000000", "E01"},                // no length
        {"mzz,4", "E01"},
        {"m1fff0000,4", "E01"},              // the boot ROM, which the board does not model
        {"M10007f00,4:zz", "E01"},
        {"X10007f00,4:ab", "E01"},           // fewer bytes than said
        {"p99", "E01"},                      // no such register
        {"P0=12", "E01"},
        {"G00", "E01"},
        {"Z0,zz,2", "E01"},
        {"z0,1234,2", "E01"},                // no breakpoint there
        {"Z2,10007f00,0", "E01"},            // a watchpoint of no bytes
        {"qXfer:features:read:other.xml:0,100", "E00"},
        {"M10007f00,4:78563412", "OK"},
        {"m10007f00,4", "78563412"},
        {"p10", "00000001"},                 // xPSR at reset: Thumb
        {"qAttached", "1"},
        {"vCont?", "vCont;c;C;s;S"},
        {"vCont;r0,2", "E01"},               // range stepping: not offered
        {"P1=78563412", "OK"},               // r1 written and read back
        {"p1", "78563412"},
        {"Pf=01020000", "OK"},               // the PC: where the core goes on
        {"pf", "00020000"},                  // without the Thumb bit
        {"P14=20000000", "OK"},              // BASEPRI
        {"p14", "20000000"},
        {"m400fc088,4", "00000000"},         // PLL0STAT, a device register
        {"m400fc08c,4", "E01"},              // PLL0FEED, write-only
    };
    for (const Case& c : cases) EXPECT_EQ(gdb.request(c.request), c.reply) << c.request;
    // Binary data with '#' and '}' escaped.
    gdb.send_raw(framed_as_is("X10007f00,2:}\x03}]"));
    EXPECT_EQ(gdb.reply(), "OK");

    // The reply is sent again after a '-'.
    EXPECT_EQ(gdb.request("m10007f00,4"), "237d3412");
    gdb.send_raw("-");
    EXPECT_EQ(gdb.reply(), "237d3412");

    // Longer than the packet size: acknowledged, refused.
    gdb.send_raw(checksummed("q" + std::string(0x1100, 'x')));
    EXPECT_EQ(gdb.reply(), "E01");

    // A monitor command it does not know is refused after its message.
    EXPECT_EQ(gdb.request("qRcmd," + sim::gdb::to_hex("frobnicate")), "E01");
    EXPECT_EQ(gdb.request("qRcmd," + sim::gdb::to_hex("time")), "OK");

    gdb.send_raw(checksummed("k"));
    EXPECT_EQ(sim.wait(), 0) << sim.err();
    EXPECT_NE(sim.err().find("the debugger (kill)"), std::string::npos) << sim.err();
}

TEST(GdbProtocol, InterruptStopsTheRunningCoreAndItContinues) {
    REQUIRE_NERIFON_ELF();
    Simulator sim({"--gdb-wait", "--duration", "1h"});
    Client gdb(sim.port());
    ASSERT_TRUE(gdb.connected());
    EXPECT_EQ(gdb.request("?"), "T05");
    gdb.send_raw(checksummed("c"));
    gdb.send_raw(std::string(1, sim::gdb::kInterrupt));
    EXPECT_EQ(gdb.reply(), "T02");
    EXPECT_EQ(gdb.request("?"), "T02");
    // Held: a step, then on to a breakpoint on the tick's handler.
    EXPECT_EQ(gdb.request("s"), "T05");
    EXPECT_EQ(gdb.request("vCont;s:1"), "T05");
    const auto tick = sim::image::ElfImage::load(kElf).symbols().address_of("xPortSysTickHandler");
    ASSERT_TRUE(tick);
    char address[16];
    std::snprintf(address, sizeof address, "%x", *tick);
    EXPECT_EQ(gdb.request(std::string("Z1,") + address + ",2"), "OK");
    EXPECT_EQ(gdb.request("c"), "T05");
    EXPECT_EQ(gdb.request("pf"), sim::gdb::word_hex(*tick));
    EXPECT_EQ(gdb.request(std::string("z1,") + address + ",2"), "OK");
    gdb.send_raw(checksummed("k"));
    EXPECT_EQ(sim.wait(), 0) << sim.err();
}

TEST(GdbProtocol, OneDebuggerAtATime) {
    REQUIRE_NERIFON_ELF();
    Simulator sim({"--gdb-wait", "--duration", "1s"});
    Client first(sim.port());
    ASSERT_TRUE(first.connected());
    EXPECT_EQ(first.request("?"), "T05");
    Client second(sim.port());
    // Refused: the connection is closed at once.
    EXPECT_FALSE(second.next());
    EXPECT_EQ(first.request("?"), "T05");
    EXPECT_EQ(first.request("D"), "OK");
    EXPECT_EQ(sim.wait(), 0) << sim.err();
    EXPECT_NE(sim.err().find("a second debugger was refused"), std::string::npos) << sim.err();
}

// A fault halts the core: the debugger hears why and may look at it; the
// run ends halted when it leaves.
TEST(GdbProtocol, AHaltIsReportedAndTheCoreStaysHalted) {
    const std::string elf = std::string(NERIFON_IMAGE_DIR) + "/fault_unmapped.elf";
    if (!std::filesystem::exists(elf)) GTEST_SKIP() << "no " << elf;
    Simulator sim({"--gdb-wait", "--duration", "10s"}, elf);
    Client gdb(sim.port());
    ASSERT_TRUE(gdb.connected());
    gdb.send_raw(checksummed("c"));
    std::string console;
    std::optional<std::string> stop;
    for (auto e = gdb.next(); e; e = gdb.next()) {
        if (e->kind != sim::gdb::RspEvent::Kind::packet) continue;
        if (e->payload[0] != 'O') {
            stop = e->payload;
            break;
        }
        const auto text = sim::gdb::from_hex(e->payload.substr(1));
        ASSERT_TRUE(text);
        console.append(text->begin(), text->end());
    }
    EXPECT_EQ(stop, "T0b");
    EXPECT_NE(console.find("the core halted: "), std::string::npos) << console;
    EXPECT_EQ(gdb.request("c"), "T0b");  // it runs no more
    EXPECT_EQ(gdb.request("D"), "OK");
    EXPECT_EQ(sim.wait(), 1) << sim.err();
}

struct DisconnectCase {
    bool wait;
    int exit_status;
    const char* message;
};

class DisconnectInsidePacket : public ::testing::TestWithParam<DisconnectCase> {};

// With --gdb-wait the run was the debugger's and ends; without, it runs on.
TEST_P(DisconnectInsidePacket, EndsTheConnection) {
    REQUIRE_NERIFON_ELF();
    const DisconnectCase& c = GetParam();
    std::vector<std::string> args = {"--duration", "2s"};
    if (c.wait) args.push_back("--gdb-wait");
    Simulator sim(args);
    {
        Client gdb(sim.port());
        ASSERT_TRUE(gdb.connected());
        EXPECT_EQ(gdb.request("?"), "T05");
        gdb.send_raw("$m0,4");
    }
    EXPECT_EQ(sim.wait(), c.exit_status) << sim.err();
    EXPECT_NE(sim.err().find("the debugger's connection ended inside a packet"), std::string::npos) << sim.err();
    EXPECT_NE(sim.err().find(c.message), std::string::npos) << sim.err();
}

INSTANTIATE_TEST_SUITE_P(GdbProtocol, DisconnectInsidePacket,
                         ::testing::Values(DisconnectCase{true, 1, "the debugger's connection was lost"},
                                           DisconnectCase{false, 0, "the simulation runs on"}));

}  // namespace
