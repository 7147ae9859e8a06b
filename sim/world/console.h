// The console terminal on UART3's transmit line: collects the bytes the
// board writes and reports each whole line, with the virtual time of its
// first byte, as a console line event. It keeps only the line in progress.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/wires.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

class Console : public SerialPeer {
public:
    // A line longer than this is reported in pieces of this length.
    static constexpr std::size_t kMaxLine = 4096;

    Console(Engine& engine, SerialLine& line, trace::Hub& hub);
    ~Console() override;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void receive_from_chip(std::uint8_t byte, double baud) override;

private:
    Engine& engine_;
    SerialLine& line_;
    trace::Hub& hub_;
    std::string pending_;
    std::uint64_t pending_start_ns_ = 0;
};

}  // namespace sim
