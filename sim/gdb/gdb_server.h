// A GDB remote serial protocol server on the emulated image, as a probe's
// server is for the chip: the debugger holds the core, reads and writes its
// registers and memory, sets breakpoints and watchpoints, steps, continues
// and interrupts. Virtual time stands still while the core is held.
//
// The server runs the buoy in slices of virtual time and looks at the
// connection between them; the slices end where a run without a debugger
// passes on, so the world sees the same bytes at the same times. One
// debugger at a time; a second connection is refused while one is attached.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "sim/buoy/run.h"
#include "sim/gdb/rsp.h"

namespace sim::gdb {

struct ServerOptions {
    std::uint16_t port = 0;     // 0: a free port, printed when bound
    bool wait = false;          // the core held at reset until a debugger attaches
    bool allow_remote = false;  // every interface, not only loopback
};

// A file descriptor, closed with its owner.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

class GdbServer : public RunControl {
public:
    // Listens at once; throws std::runtime_error when the buoy runs no image
    // or the port cannot be had. Messages go to log.
    GdbServer(Buoy& buoy, ServerOptions options, std::FILE* log);
    ~GdbServer() override;
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    std::uint16_t port() const { return port_; }

    RunStatus run_for_ns(Buoy& buoy, std::uint64_t ns) override;
    std::optional<End> ended() const override { return end_; }
    void finish(RunStatus status) override;

private:
    enum class Mode {
        held,        // the debugger holds the core
        running,     // the core runs and the debugger awaits its stop
        free_running  // the core runs and the debugger thinks it held (after "monitor reset")
    };
    enum class Wait { ready, nothing, interrupted };

    Wait accept_client(bool block);
    void refuse_extra_client();
    Wait read_client(int timeout_ms);
    // Serves the held core until it runs again, the debugger leaves or a
    // signal arrives (false).
    bool serve();
    void handle_events();
    void handle_event(const RspEvent& event);
    void handle_packet(std::string_view packet);
    void handle_query(std::string_view packet);
    void handle_monitor(const std::string& command);
    void handle_breakpoint(std::string_view packet);
    void resume(std::string_view address, bool step);
    void report_stop(std::string reply);
    std::string halt_reply();
    void send(std::string_view payload);
    void send_raw(const std::string& bytes);
    void console(const std::string& text);
    void leave(const std::string& why);
    void lose_client(const std::string& why);
    void message(const std::string& text);

    Buoy& buoy_;
    image::ImageCore& core_;
    ServerOptions options_;
    std::FILE* log_;
    Socket listener_;
    Socket client_;
    std::uint16_t port_ = 0;
    RspReader reader_;
    std::deque<RspEvent> events_;
    std::string last_reply_;
    std::string stop_reply_ = "S05";
    Mode mode_ = Mode::held;
    bool attached_once_ = false;
    bool told_waiting_ = false;
    std::optional<End> end_;
};

}  // namespace sim::gdb
