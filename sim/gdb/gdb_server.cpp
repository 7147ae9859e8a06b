/*
 * Lets one debugger at a time control the simulated core over TCP in the GDB remote protocol, in
 * the thread that runs the simulation. run_for_ns() is the loop: it accepts a client, serves
 * packets while the core is held, and otherwise runs the board in slices with a look at the socket
 * before each. Bytes go from read_client() through the packet reader into events_, and
 * handle_event() passes packets to handlers that answer through send(). mode_ separates a held
 * core, one running with a stop reply owed, and one running with none owed. Once end_ is set, the
 * loops finish.
 */
#include "sim/gdb/gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/gdb/target_description.h"

namespace sim::gdb {

namespace {
// The core runs this much virtual time between two looks at the connection.
constexpr std::uint64_t kSliceNs = 10'000'000;
// Limits the packets taken in and is announced to the debugger as PacketSize. Memory replies need
// two hex digits a byte, so they carry at most half of it, 2048 bytes.
constexpr std::size_t kMaxPayload = 0x1000;
constexpr std::size_t kReadChunk = 4096;
constexpr int kSigint = 2, kSigtrap = 5, kSigsegv = 11;
constexpr int kRegisters = static_cast<int>(image::DebugRegister::count);
constexpr char kFeaturesRead[] = "qXfer:features:read:";

// The signal goes out as two hex digits: 5 gives "T05", 11 gives "T0b".
std::string signal_reply(int signal) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "T%02x", signal);
    return buf;
}

std::string hex_number(std::uint32_t value) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%x", value);
    return buf;
}

// A breakpoint or a finished step is a plain "T05". A watchpoint adds its kind and the data
// address, as in "T05watch:20000010;", from which the debugger finds the watched expression.
std::string stop_text(const image::DebugStop& stop) {
    std::string reply = signal_reply(kSigtrap);
    if (stop.kind == image::DebugStop::Kind::watchpoint) {
        const char* name = stop.watch == image::WatchKind::write  ? "watch"
                           : stop.watch == image::WatchKind::read ? "rwatch"
                                                                  : "awatch";
        reply += std::string(name) + ":" + hex_number(stop.data_address) + ";";
    }
    return reply;
}

// "ADDR,LEN" at the front of a packet's arguments.
struct Span {
    std::uint32_t address;
    std::uint32_t length;
};
// Both numbers must parse and the comma must be there; callers answer E01 to an empty result.
std::optional<Span> parse_span(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto address = parse_number(text.substr(0, comma));
    const auto length = parse_number(text.substr(comma + 1));
    if (!address || !length) return std::nullopt;
    return Span{*address, *length};
}

// Text of nothing but white space becomes empty, which handle_monitor() answers with the help.
std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Integer arithmetic keeps the last nanosecond exact: 1500000000 gives "1.500000000 s".
std::string seconds_of(std::uint64_t ns) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llu.%09llu s", static_cast<unsigned long long>(ns / 1'000'000'000ull),
                  static_cast<unsigned long long>(ns % 1'000'000'000ull));
    return buf;
}
}  // namespace

// With fd_ at -1 a second call does nothing; otherwise it could close a descriptor number the
// system has since given to something else.
void Socket::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Throws if there is no emulated image, before a socket is opened, and again if the port cannot be
// had. A constructed server is already listening, but takes no client until run_for_ns().
GdbServer::GdbServer(Buoy& buoy, ServerOptions options, std::FILE* log)
    : buoy_(buoy),
      core_([&buoy]() -> image::ImageCore& {
          if (buoy.image_core() == nullptr) throw std::runtime_error("the GDB server needs the emulated image");
          return *buoy.image_core();
      }()),
      options_(options),
      log_(log),
      reader_(kMaxPayload) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) throw std::runtime_error(std::string("gdb: socket: ") + std::strerror(errno));
    // Lets a new run bind the port while connections of an earlier run still linger in the TCP
    // stack.
    const int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    // Without allow_remote only programs on this machine can connect.
    address.sin_addr.s_addr = htonl(options.allow_remote ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 1) != 0)
        throw std::runtime_error(std::string("gdb: cannot listen on port ") + std::to_string(options.port) + ": " +
                                 std::strerror(errno));
    // With port 0 the system picks a free port, so the real number is read back for the message
    // and for port_.
    socklen_t size = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    message(std::string("listening on ") + (options.allow_remote ? "0.0.0.0" : "127.0.0.1") + ":" +
            std::to_string(port_));
}

GdbServer::~GdbServer() = default;

void GdbServer::message(const std::string& text) {
    (void)std::fprintf(log_, "nerifon-sim: gdb: %s\n", text.c_str());
    (void)std::fflush(log_);  // a message that cannot be written is lost, the run goes on
}

// Takes a waiting debugger, or with block sleeps until one comes. A signal gives
// Wait::interrupted, which makes run_for_ns() return to its caller. A new client always starts
// with the core held.
GdbServer::Wait GdbServer::accept_client(bool block) {
    pollfd p{listener_.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, block ? -1 : 0);
    if (n < 0) return errno == EINTR ? Wait::interrupted : Wait::nothing;
    if (n == 0) return Wait::nothing;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    Socket s(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
    if (!s) return Wait::nothing;
    // The protocol is a chain of small requests and replies; without this the stack could hold
    // back a short reply while it waits for an acknowledgement.
    const int one = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_ = std::move(s);
    char name[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
    message(std::string("debugger attached from ") + name + ":" + std::to_string(ntohs(peer.sin_port)) +
            "; the core is held at " + seconds_of(buoy_.now_ns()));
    // Nothing of an earlier connection may reach this one: half a packet would spoil the first new
    // one, and an old last_reply_ could be sent again on a nak.
    reader_ = RspReader(kMaxPayload);
    events_.clear();
    last_reply_.clear();
    // The answer to the '?' a debugger asks after connecting, though no breakpoint has been hit.
    stop_reply_ = signal_reply(kSigtrap);
    mode_ = Mode::held;
    attached_once_ = true;
    core_.set_debugger_attached(true);
    return Wait::ready;
}

// The connection has to be taken off the queue to be refused: left there, the listener would stay
// readable and the poll in read_client() would return at once each time.
void GdbServer::refuse_extra_client() {
    Socket extra(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (extra) message("a second debugger was refused: one is attached");
}

// Waits up to timeout_ms for input: 0 only looks, -1 sleeps until something comes. Wait::ready is
// also the result when the client has just been lost, so callers test client_ again.
GdbServer::Wait GdbServer::read_client(int timeout_ms) {
    pollfd p[2] = {{client_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    const int n = ::poll(p, 2, timeout_ms);
    if (n < 0) return errno == EINTR ? Wait::interrupted : Wait::nothing;
    if ((p[1].revents & POLLIN) != 0) refuse_extra_client();
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return Wait::nothing;
    char buf[kReadChunk];
    const ssize_t got = ::recv(client_.get(), buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) return Wait::interrupted;
    // Zero bytes mean the other side closed the connection; it is treated like an error, since a
    // proper detach has already dropped the client in handle_packet().
    if (got <= 0) {
        lose_client(reader_.inside_packet() ? "the debugger's connection ended inside a packet"
                                            : "the debugger's connection ended without a detach");
        return Wait::ready;
    }
    // One read may hold part of a packet or several, so the reader can yield no event or many.
    // They queue behind those still waiting.
    std::vector<RspEvent> events;
    reader_.feed(std::string_view(buf, static_cast<std::size_t>(got)), events);
    for (RspEvent& e : events) events_.push_back(std::move(e));
    return Wait::ready;
}

void GdbServer::send_raw(const std::string& bytes) {
    std::size_t done = 0;
    while (client_ && done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an error here instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(client_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lose_client("the debugger's connection failed");
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// The framed reply is kept for a nak. The bare "+" and "-" go through send_raw() so that they do
// not replace it.
void GdbServer::send(std::string_view payload) {
    last_reply_ = frame(payload);
    send_raw(last_reply_);
}

// Text for the debugger's user, in hex after an 'O'. It does not complete a command: the caller
// still has to send the final reply.
void GdbServer::console(const std::string& text) {
    std::string packet = "O";
    packet += to_hex(text);
    send(packet);
}

// The debugger is gone: its breakpoints and watchpoints with it.
void GdbServer::leave(const std::string& why) {
    core_.clear_debug();
    client_.reset();
    events_.clear();
    // Without a client run_for_ns() does not look at mode_, so this does not stop the core.
    mode_ = Mode::held;
    message(why + "; the simulation runs on at " + seconds_of(buoy_.now_ns()));
}

// With the wait option the run depends on its debugger, so a lost connection ends it with
// kExitFailed; otherwise the simulation goes on alone. Does nothing when the client is already
// gone.
void GdbServer::lose_client(const std::string& why) {
    if (!client_) return;
    if (options_.wait) {
        core_.clear_debug();
        client_.reset();
        events_.clear();
        message(why);
        end_ = End{"the debugger's connection was lost", kExitFailed};
        return;
    }
    leave(why);
}

// Answers packets while the core is held; virtual time stands still, as nothing here runs the
// board. False only when a signal interrupted the wait. True means the core was released, the
// client has gone or end_ is set.
bool GdbServer::serve() {
    while (client_ && mode_ == Mode::held && !end_) {
        if (events_.empty()) {
            if (read_client(-1) == Wait::interrupted) return false;
            continue;
        }
        // Moved out and popped before it is handled: a detach or a lost connection clears events_,
        // and a reference into the queue would then dangle.
        const RspEvent event = std::move(events_.front());
        events_.pop_front();
        handle_event(event);
    }
    return true;
}

// Empties the queue without waiting for more, whatever the mode. An interrupt among the events may
// hold the core and a detach may drop the client, so run_for_ns() tests both afterwards.
void GdbServer::handle_events() {
    while (client_ && !events_.empty() && !end_) {
        const RspEvent event = std::move(events_.front());
        events_.pop_front();
        handle_event(event);
    }
}

void GdbServer::handle_event(const RspEvent& event) {
    switch (event.kind) {
        case RspEvent::Kind::packet:
            send_raw("+");
            handle_packet(event.payload);
            return;
        case RspEvent::Kind::bad_checksum: send_raw("-"); return;
        // Acknowledged all the same: a nak would only bring the same oversized packet again.
        case RspEvent::Kind::too_long:
            send_raw("+");
            send("E01");
            return;
        // Only a running core owes the debugger a stop reply. In the other modes an unasked reply
        // would be taken for the answer to a later command.
        case RspEvent::Kind::interrupt:
            if (mode_ == Mode::running) report_stop(signal_reply(kSigint));
            return;
        case RspEvent::Kind::nak:
            if (!last_reply_.empty()) send_raw(last_reply_);
            return;
        case RspEvent::Kind::ack: return;
    }
}

// Holds the core and keeps the reply for a later '?'. It is sent at once only if the debugger had
// resumed the core and is waiting; after a monitor reset the core stops silently.
void GdbServer::report_stop(std::string reply) {
    stop_reply_ = std::move(reply);
    // Read before mode_ is overwritten.
    const bool awaited = mode_ == Mode::running;
    mode_ = Mode::held;
    if (awaited) send(stop_reply_);
}

std::string GdbServer::halt_reply() { return signal_reply(kSigsegv); }

// The first character selects the command. An empty reply means "not supported" in this protocol,
// so the debugger falls back to something else; E01 means the command is known but failed.
void GdbServer::handle_packet(std::string_view p) {
    using image::DebugRegister;
    if (p.empty()) {
        send("");
        return;
    }
    const std::string_view args = p.substr(1);
    switch (p[0]) {
        case '?': send(stop_reply_); return;
        case 'g': {
            std::string out;
            for (int r = 0; r < kRegisters; ++r) out += word_hex(core_.debug_register(static_cast<DebugRegister>(r)));
            send(out);
            return;
        }
        case 'G': {
            if (args.size() != 8 * static_cast<std::size_t>(kRegisters)) {
                send("E01");
                return;
            }
            // The whole packet is decoded before a register is written, so a bad digit in the last
            // value leaves the core as it was.
            std::uint32_t values[kRegisters];
            for (int r = 0; r < kRegisters; ++r) {
                const auto v = word_from_hex(args.substr(8 * static_cast<std::size_t>(r), 8));
                if (!v) {
                    send("E01");
                    return;
                }
                values[r] = *v;
            }
            // Only registers whose value differs are written, though the debugger sends the full
            // set even to change one.
            for (int r = 0; r < kRegisters; ++r) {
                if (values[r] != core_.debug_register(static_cast<DebugRegister>(r)))
                    core_.set_debug_register(static_cast<DebugRegister>(r), values[r]);
            }
            send("OK");
            return;
        }
        case 'p': {
            const auto r = parse_number(args);
            if (!r || *r >= static_cast<std::uint32_t>(kRegisters)) {
                send("E01");
                return;
            }
            send(word_hex(core_.debug_register(static_cast<DebugRegister>(*r))));
            return;
        }
        case 'P': {
            const auto eq = args.find('=');
            const auto r = eq == std::string_view::npos ? std::nullopt : parse_number(args.substr(0, eq));
            const auto v = eq == std::string_view::npos ? std::nullopt : word_from_hex(args.substr(eq + 1));
            if (!r || !v || *r >= static_cast<std::uint32_t>(kRegisters)) {
                send("E01");
                return;
            }
            core_.set_debug_register(static_cast<DebugRegister>(*r), *v);
            send("OK");
            return;
        }
        case 'm': {
            const auto span = parse_span(args);
            if (!span) {
                send("E01");
                return;
            }
            // A shorter answer than asked is allowed: what fits a packet.
            const std::size_t length = std::min<std::size_t>(span->length, kMaxPayload / 2);
            std::vector<std::uint8_t> bytes(length);
            if (!core_.debug_read(span->address, bytes.data(), length)) {
                send("E01");
                return;
            }
            send(to_hex(bytes.data(), bytes.size()));
            return;
        }
        // The same write in two encodings: M carries hex digits, X raw bytes with escapes. The
        // length is checked after decoding, so a packet with too few or too many bytes writes
        // nothing.
        case 'M':
        case 'X': {
            const auto colon = args.find(':');
            const auto span = colon == std::string_view::npos ? std::nullopt : parse_span(args.substr(0, colon));
            if (!span) {
                send("E01");
                return;
            }
            std::vector<std::uint8_t> bytes;
            if (p[0] == 'M') {
                auto decoded = from_hex(args.substr(colon + 1));
                if (!decoded) {
                    send("E01");
                    return;
                }
                bytes = std::move(*decoded);
            } else {
                const std::string data = unescape(args.substr(colon + 1));
                bytes.assign(data.begin(), data.end());
            }
            if (bytes.size() != span->length || !core_.debug_write(span->address, bytes.data(), bytes.size())) {
                send("E01");
                return;
            }
            send("OK");
            return;
        }
        case 'c':
        case 's': resume(args, p[0] == 's'); return;
        case 'C':
        case 'S': {
            // The signal to deliver means nothing to a bare core.
            const auto semicolon = args.find(';');
            // An address may follow the signal: "C05;8000100" resumes at 8000100, while "C05" has
            // no semicolon and goes on from the current pc.
            resume(semicolon == std::string_view::npos ? std::string_view{} : args.substr(semicolon + 1), p[0] == 'S');
            return;
        }
        case 'Z':
        case 'z': handle_breakpoint(p); return;
        case 'D':
            // The reply has to go out before leave() closes the connection.
            send("OK");
            leave("the debugger detached");
            return;
        // Kill has no reply. Setting end_ makes run_for_ns() return, and the run ends as a
        // success, unlike a lost connection under the wait option.
        case 'k':
            core_.clear_debug();
            client_.reset();
            end_ = End{"the debugger (kill)", kExitOk};
            return;
        // With one thread there is nothing to select or to look up, so OK is the whole answer.
        case 'H':
        case 'T':
        case '!': send("OK"); return;
        case 'q': handle_query(p); return;
        case 'v':
            if (p == "vCont?") {
                send("vCont;c;C;s;S");
                return;
            }
            // One thread: the first action is the core's.
            if (p.substr(0, 6) == "vCont;" && p.size() > 6) {
                const char action = p[6];
                if (action == 'c' || action == 'C' || action == 's' || action == 'S') {
                    resume({}, action == 's' || action == 'S');
                    return;
                }
                send("E01");
                return;
            }
            if (p.substr(0, 6) == "vKill;") {
                send("OK");
                core_.clear_debug();
                client_.reset();
                end_ = End{"the debugger (kill)", kExitOk};
                return;
            }
            send("");
            return;
        default: send(""); return;
    }
}

// Sends nothing when the core starts: the stop reply that report_stop() sends later is the answer.
// A bad address or a halted core is answered at once, and the core stays held.
void GdbServer::resume(std::string_view address, bool step) {
    if (!address.empty()) {
        const auto pc = parse_number(address);
        if (!pc) {
            send("E01");
            return;
        }
        core_.set_debug_register(image::DebugRegister::pc, *pc);
    }
    // A halted core would never reach a stop, and the debugger would wait for good; it is told the
    // reason and given a stop reply straight away.
    if (buoy_.board().halted()) {
        console("the core is halted: " + buoy_.board().halt_reason() + "\n");
        send(halt_reply());
        return;
    }
    if (step)
        core_.request_step();
    else
        core_.cancel_step();
    mode_ = Mode::running;
}

// Z inserts and z removes. Types 0 and 1 are breakpoints and 2 to 4 watchpoints; other types get
// the empty reply for "not supported".
void GdbServer::handle_breakpoint(std::string_view p) {
    const bool insert = p[0] == 'Z';
    const std::string_view args = p.substr(1);
    if (args.size() < 2 || args[1] != ',' || args[0] < '0' || args[0] > '4') {
        send("");
        return;
    }
    const char type = args[0];
    // What follows a semicolon is cut off before parsing: from "2,20000000,4;X1" the span is read
    // from "20000000,4".
    const auto end = args.find(';');
    const auto span = parse_span(args.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
    if (!span) {
        send("E01");
        return;
    }
    // Software and hardware breakpoints share the core's one set, so no instruction in memory is
    // replaced.
    if (type == '0' || type == '1') {
        // A breakpoint is accepted only where an instruction could be read: the two bytes at the
        // address with bit 0 cleared, so 0x101 probes 0x100. Removal skips the probe.
        std::uint8_t probe[2];
        if (insert && !core_.debug_read(span->address & ~1u, probe, sizeof probe)) {
            send("E01");
            return;
        }
        if (insert ? !core_.add_breakpoint(span->address) : !core_.remove_breakpoint(span->address)) {
            send("E01");
            return;
        }
        send("OK");
        return;
    }
    const image::WatchKind kind = type == '2'   ? image::WatchKind::write
                                  : type == '3' ? image::WatchKind::read
                                                : image::WatchKind::access;
    // A watchpoint of no bytes could not be hit by an access.
    if (span->length == 0) {
        send("E01");
        return;
    }
    if (insert)
        core_.add_watchpoint(span->address, span->length, kind);
    else if (!core_.remove_watchpoint(span->address, span->length, kind)) {
        send("E01");
        return;
    }
    send("OK");
}

// Several queries carry arguments after their name, so those are matched by prefix. A query that
// matches nothing gets the empty reply.
void GdbServer::handle_query(std::string_view p) {
    if (p.substr(0, 10) == "qSupported") {
        // vContSupported: gdb then steps with the core's own step (an IT
        // block whole) instead of breakpoints inside the block.
        send(std::string("PacketSize=") + hex_number(static_cast<std::uint32_t>(kMaxPayload)) +
             ";qXfer:features:read+;vContSupported+");
        return;
    }
    if (p.substr(0, std::strlen(kFeaturesRead)) == kFeaturesRead) {
        // The rest reads "target.xml:OFFSET,LENGTH"; the debugger fetches the description piece by
        // piece.
        const std::string_view rest = p.substr(std::strlen(kFeaturesRead));
        const auto colon = rest.find(':');
        const auto span = colon == std::string_view::npos ? std::nullopt : parse_span(rest.substr(colon + 1));
        if (!span) {
            send("E01");
            return;
        }
        if (rest.substr(0, colon) != "target.xml") {
            send("E00");
            return;
        }
        const std::string_view xml(kTargetXml);
        // An offset at or past the end gets an empty last piece. The test also keeps the
        // subtraction below from wrapping round.
        if (span->address >= xml.size()) {
            send("l");
            return;
        }
        // The piece is limited by the request, the packet and what is left. A text of 5000 bytes
        // asked for in the largest pieces comes as 2048 and 2048 marked 'm', then 904 marked 'l'
        // for last.
        const std::size_t length = std::min<std::size_t>({span->length, kMaxPayload / 2, xml.size() - span->address});
        const bool last = span->address + length >= xml.size();
        send(std::string(last ? "l" : "m") + std::string(xml.substr(span->address, length)));
        return;
    }
    // "1" says the target existed before the debugger came, so on quitting gdb detaches instead of
    // killing it.
    if (p == "qAttached" || p.substr(0, 10) == "qAttached:") {
        send("1");
        return;
    }
    // The core is presented as one thread with the number 1: the current thread here, then the
    // whole list below, ended by 'l'.
    if (p == "qC") {
        send("QC1");
        return;
    }
    if (p == "qfThreadInfo") {
        send("m1");
        return;
    }
    if (p == "qsThreadInfo") {
        send("l");
        return;
    }
    if (p.substr(0, 7) == "qSymbol") {
        send("OK");
        return;
    }
    if (p.substr(0, 6) == "qRcmd,") {
        // The text after "monitor" arrives in hex.
        const auto bytes = from_hex(p.substr(6));
        if (!bytes) {
            send("E01");
            return;
        }
        handle_monitor(trim(std::string(bytes->begin(), bytes->end())));
        return;
    }
    send("");
}

// Output goes out as console packets first; the closing OK or E01 completes the command.
void GdbServer::handle_monitor(const std::string& command) {
    if (command == "reset halt" || command == "reset" || command == "reset run") {
        core_.reset_core();
        const bool halt = command == "reset halt";
        console(std::string("the core is reset") + (halt ? " and held" : "") + " at the reset vector, " +
                image::hex32(core_.debug_register(image::DebugRegister::pc)) + "\n");
        if (halt) {
            stop_reply_ = signal_reply(kSigtrap);
            mode_ = Mode::held;
        } else {
            // The debugger takes the core for stopped and expects no stop reply, so this is not
            // Mode::running. Packets are still answered between slices, and a later continue turns
            // it into Mode::running.
            mode_ = Mode::free_running;
        }
        send("OK");
        return;
    }
    if (command == "time") {
        const std::uint64_t ns = buoy_.now_ns();
        console(std::string("virtual time ") + seconds_of(ns) + " (" + std::to_string(ns) + " ns)\n");
        send("OK");
        return;
    }
    if (command == "help" || command.empty()) {
        console("monitor reset halt   reset the core and hold it at the reset vector\n"
                "monitor reset        reset the core and let it run\n"
                "monitor time         the virtual time\n");
        send("OK");
        return;
    }
    console("unknown monitor command \"" + command + "\" (monitor help lists them)\n");
    send("E01");
}

// Runs the simulation for ns of virtual time. Time in which the core is held does not count, as
// the clock does not move then. RunStatus::deadline is also returned when end_ is set or a signal
// interrupts a wait, so it does not prove that the time has passed.
RunStatus GdbServer::run_for_ns(Buoy& buoy, std::uint64_t ns) {
    const std::uint64_t end = buoy.now_ns() + ns;
    for (;;) {
        if (end_) return RunStatus::deadline;
        if (!client_) {
            // Only the first debugger is waited for; after a detach the run goes on while the
            // listener is merely polled.
            const bool block = options_.wait && !attached_once_;
            if (block && !told_waiting_) {
                told_waiting_ = true;
                message("the core is held at reset until a debugger attaches");
            }
            if (accept_client(block) == Wait::interrupted) return RunStatus::deadline;
        }
        if (client_ && mode_ == Mode::held) {
            if (!serve()) return RunStatus::deadline;
            continue;
        }
        if (client_) {
            if (read_client(0) == Wait::interrupted) return RunStatus::deadline;
            handle_events();
            // A packet may have changed the state, so the loop starts over and does not run a
            // slice with a held core.
            if (!client_ || mode_ == Mode::held) continue;
        }
        const std::uint64_t now = buoy.now_ns();
        if (now >= end) return RunStatus::deadline;
        // 25 ms are run as 10, 10 and 5 ms, so an interrupt from the debugger is seen after one
        // slice at most.
        const std::uint64_t slice = std::min(end - now, kSliceNs);
        const RunStatus status = buoy.run_for_ns(slice);
        // Looked at before the status: a stop can leave the slice unfinished, and the test at the
        // end of the loop would hand that to the caller as the end of the run.
        if (const auto stop = core_.take_debug_stop()) {
            report_stop(stop_text(*stop));
            continue;
        }
        if (status == RunStatus::halted) {
            if (client_ && mode_ == Mode::running) {
                console("the core halted: " + buoy.board().halt_reason() + "\n");
                report_stop(halt_reply());
                // The halted core stays open to inspection until the debugger leaves, ends the run
                // or a signal comes. A packet that changes the mode does not start it again, since
                // mode_ is put back to held; only then does the caller get the halted status.
                while (client_ && !end_) {
                    if (!serve()) break;
                    mode_ = Mode::held;
                }
            }
            return status;
        }
        // Short of the slice: a signal stopped the run.
        if (status != RunStatus::deadline || buoy.now_ns() < now + slice) return status;
    }
}

// "W00" reports an exit with code 0 to a debugger still waiting for a stop. A held core owes no
// reply, and a halt has been reported in run_for_ns().
void GdbServer::finish(RunStatus status) {
    if (!client_) return;
    if (mode_ == Mode::running && status != RunStatus::halted) send("W00");
    core_.clear_debug();
    client_.reset();
    message("the run is over at " + seconds_of(buoy_.now_ns()) + "; the debugger's connection is closed");
}

}  // namespace sim::gdb
