// Small pieces shared by the network tests: an engine runner and a client
// that records what reaches it, with virtual times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/engine.h"
#include "sim/world/network.h"

namespace nettest {

inline constexpr std::uint32_t kClockHz = 100'000'000;
inline constexpr std::uint64_t kLatencyNs = 2'000'000;

// Fires events in order until the given virtual time.
inline void run_until_ns(sim::Engine& engine, std::uint64_t ns) {
    const sim::Cycles end = engine.at_ns(ns);
    while (engine.next_event() <= end) {
        engine.advance_to(engine.next_event());
        engine.run_due();
    }
    engine.advance_to(end);
}

inline void run_for_ns(sim::Engine& engine, std::uint64_t ns) { run_until_ns(engine, engine.now_ns() + ns); }

struct Arrival {
    std::uint64_t t_ns;
    std::string bytes;  // empty for a close
};

class RecordingClient : public sim::TcpClient {
public:
    explicit RecordingClient(sim::Engine& engine) : engine_(engine) {}
    void on_data(const std::string& bytes) override {
        arrivals.push_back({engine_.now_ns(), bytes});
        received += bytes;
    }
    void on_closed() override {
        arrivals.push_back({engine_.now_ns(), {}});
        closed = true;
    }

    std::vector<Arrival> arrivals;
    std::string received;
    bool closed = false;

private:
    sim::Engine& engine_;
};

}  // namespace nettest
