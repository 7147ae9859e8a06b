// The events the models report to the observation point (hub.h). Each is a
// plain value stamped with the virtual time it happened at, in ns; text and
// records are views valid only while the event is delivered.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {
enum class ConnectResult;
enum class WiflyCloseCause;
namespace http {
struct RequestRecord;
}
}  // namespace sim

namespace sim::trace {

// ---- the core: reported by the CPU model and the board, whichever core runs

struct ExceptionEntry {
    std::uint64_t t_ns;
    int number;  // 11 SVCall, 14 PendSV, 15 SysTick, 16 + n device interrupt n
};

struct ExceptionExit {
    std::uint64_t t_ns;
    int number;
};

struct BasepriChange {
    std::uint64_t t_ns;
    std::uint8_t value;
};

struct IrqLine {
    std::uint64_t t_ns;
    int irq;
    bool asserted;
};

struct TaskSwitch {
    std::uint64_t t_ns;
    std::string_view from;  // empty for the first task
    std::string_view to;
};

// A task entered the kernel's ready lists (ready or, while it is the one
// that runs, running), or left them for a delay, a queue or a suspension.
struct TaskState {
    std::uint64_t t_ns;
    std::string_view task;
    bool ready;
};

enum class QueueOp { send, send_failed, receive };

// A kernel queue changed or a send to it gave up; waiting counts the items
// after the operation. Mutexes are queues of item size 0.
struct QueueChange {
    std::uint64_t t_ns;
    std::uintptr_t queue;
    QueueOp op;
    unsigned waiting;
    unsigned length;
    unsigned item_size;
};

struct RegisterAccess {
    std::uint64_t t_ns;
    std::uint32_t address;
    std::uint8_t width;  // bytes
    bool write;
    std::uint32_t value;
};

struct CoreHalted {
    std::uint64_t t_ns;
    std::string_view reason;
};

// ---- devices

// The wire log's view of a byte: tx when the firmware wrote THR, rx when the
// byte became readable in RBR.
struct UartByte {
    std::uint64_t t_ns;
    int port;
    bool tx;
    std::uint8_t byte;
};

// A character frame on a UART's pin, from its start bit to its stop bit.
struct UartFrame {
    std::uint64_t t_ns;  // the end of the frame
    int port;
    bool tx;
    std::uint8_t byte;
    std::uint64_t start_ns;
};

struct PinChange {
    std::uint64_t t_ns;
    int port;
    int pin;
    bool level;
};

// The firmware started an A/D conversion.
struct AdcConversion {
    std::uint64_t t_ns;
    int channel;
};

// ---- the world

struct ConsoleLine {
    std::uint64_t t_ns;     // first byte of the line on the wire
    std::string_view text;  // without the CR LF
};

// A request a server received (status still 0), and the same record once
// answered; service is the host name the server listens as.
struct HttpRequest {
    std::uint64_t t_ns;
    std::string_view service;
    const http::RequestRecord& record;
};

struct HttpAnswer {
    std::uint64_t t_ns;
    std::string_view service;
    const http::RequestRecord& record;  // status 0: the connection ended unanswered
};

enum class ModuleState { reset, ready, command_mode, data_mode, associated, connected, closed };

struct ModuleStateChange {
    std::uint64_t t_ns;
    ModuleState state;
};

struct ModuleCommand {
    std::uint64_t t_ns;
    std::string_view line;
};

struct ModuleJoin {
    std::uint64_t t_ns;
    std::string_view ssid;
    std::string_view key;  // the key or passphrase tried: a secret, never to be logged
    bool success;
};

struct ModuleOpen {
    std::uint64_t t_ns;
    std::string_view host;
    std::uint16_t port;
    ConnectResult result;
};

struct ModuleClose {
    std::uint64_t t_ns;
    WiflyCloseCause cause;
};

// Bytes the module passed over its connection toward the server.
struct ModuleToServer {
    std::uint64_t t_ns;
    std::string_view bytes;
};

// ---- power

enum class PowerDomain : std::uint8_t { core, module, sensor };
// A domain's modes: core running or sleeping (reported as CorePower);
// module reset, awake (booted, not associated), associated, transmitting;
// sensor powered.
enum class PowerMode : std::uint8_t { running, sleeping, reset, awake, associated, transmitting, powered };

// A model's supply current changed mode (the module's and the sensor's).
struct PowerChange {
    std::uint64_t t_ns;
    PowerDomain domain;
    PowerMode mode;
};

// The core went to sleep in the idle task (WFI) or woke for an interrupt.
// A kind of its own, a million times a day: the energy account reads the
// board's sleep meter instead, so only a waveform pays for these.
struct CorePower {
    std::uint64_t t_ns;
    bool sleeping;
};

// A fault model changed what a model does once; kind names the fault.
struct FaultInjected {
    std::uint64_t t_ns;
    std::string_view kind;
};

// Every kind of event, in one list: the hub keeps one subscriber list each.
template <typename... Events>
struct EventList {};

using AllEvents = EventList<ExceptionEntry, ExceptionExit, BasepriChange, IrqLine, TaskSwitch, TaskState, QueueChange,
                            RegisterAccess, CoreHalted, UartByte, UartFrame, PinChange, AdcConversion, ConsoleLine,
                            HttpRequest, HttpAnswer, ModuleStateChange, ModuleCommand, ModuleJoin, ModuleOpen,
                            ModuleClose, ModuleToServer, PowerChange, CorePower, FaultInjected>;

}  // namespace sim::trace
