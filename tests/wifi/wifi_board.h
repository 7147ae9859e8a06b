// A virtual board with the kernel running one test task: UART0's transmit
// line and the module's reset line are recorded, and either nothing, a
// scripted peer or the module model sits on the other end of UART0.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/board/board.h"
#include "sim/devices/wires.h"
#include "sim/trace/recorders.h"
#include "sim/world/network.h"
#include "sim/world/wifly_module.h"

namespace wifitest {

struct TxByte {
    std::uint64_t t_ns;
    std::uint8_t byte;
};

struct Edge {
    std::uint64_t t_ns;
    bool high;
};

// Answers once with a fixed reply when what the chip sent ends in a trigger.
class ScriptedPeer : public sim::SerialPeer {
public:
    ScriptedPeer(sim::Engine& engine, sim::SerialLine& line, std::string trigger, std::string reply);
    void receive_from_chip(std::uint8_t byte, double baud) override;

private:
    void next();

    sim::SerialLine& line_;
    sim::Engine& engine_;
    std::string trigger_;
    std::string reply_;
    std::string seen_;
    std::size_t sent_ = 0;
    bool replying_ = false;
    sim::Timer timer_;
};

class WifiBoard {
public:
    static constexpr double kModuleBaud = 57600.0;

    WifiBoard();
    ~WifiBoard();

    sim::Board& board() { return board_; }
    void attach_scripted(std::string trigger, std::string reply);
    sim::WiflyModule& attach_module(sim::WiflyConfig config);
    // The modelled network behind the module.
    sim::Network& network() { return network_; }
    // What the module was told, and the requests each service answered.
    const sim::trace::ModuleHistory& history() const { return history_; }
    const sim::trace::RequestLog& requests() const { return requests_; }

    // Runs body in a kernel task until it returns; the virtual time it took.
    std::uint64_t run_task(std::function<void()> body, std::uint64_t limit_ms = 600'000);

    const std::vector<TxByte>& tx() const { return tx_; }
    std::string tx_text() const;
    // What the console (UART3) was sent.
    const std::string& console_text() const { return console_; }
    const std::vector<Edge>& reset_line() const { return reset_line_; }
    std::uint64_t task_start_ns() const;

private:
    sim::Board board_;
    std::vector<TxByte> tx_;
    std::string console_;
    std::vector<Edge> reset_line_;
    sim::trace::Subscription tx_trace_;
    sim::trace::Subscription pin_trace_;
    sim::trace::ModuleHistory history_{board_.hub()};
    sim::trace::RequestLog requests_{board_.hub(), ""};
    std::unique_ptr<ScriptedPeer> scripted_;
    sim::Network network_;
    std::unique_ptr<sim::WiflyModule> module_;
};

// Names each case of a table by its name field.
struct CaseName {
    template <typename P>
    std::string operator()(const ::testing::TestParamInfo<P>& p) const {
        return p.param.name;
    }
};

// The text with the network key replaced, for failure messages.
std::string redacted(std::string text);

}  // namespace wifitest
