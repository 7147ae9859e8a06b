// The console terminal on UART3's transmit line: collects the bytes the
// board writes and hands out whole lines, each with the virtual time of its
// first byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/devices/wires.h"
#include "sim/engine/engine.h"

namespace sim {

struct ConsoleLine {
    std::uint64_t t_ns;  // first byte of the line on the wire
    std::string text;    // without the CR LF
};

class Console : public SerialPeer {
public:
    using LineFn = std::function<void(const ConsoleLine&)>;

    Console(Engine& engine, SerialLine& line);
    ~Console() override;

    void receive_from_chip(std::uint8_t byte, double baud) override;

    void on_line(LineFn fn) { on_line_ = std::move(fn); }
    const std::vector<ConsoleLine>& lines() const { return lines_; }
    // Every byte received, in order, as it appeared on the wire.
    const std::string& bytes() const { return bytes_; }

private:
    Engine& engine_;
    SerialLine& line_;
    LineFn on_line_;
    std::vector<ConsoleLine> lines_;
    std::string bytes_;
    std::string pending_;
    std::uint64_t pending_start_ns_ = 0;
};

}  // namespace sim
