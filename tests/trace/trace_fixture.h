// Runs of the virtual buoy with its pictures and logs written into a
// scratch folder, for the tests of the VCD, the timeline and the energy account.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/buoy/buoy.h"

namespace tracetest {

constexpr std::uint64_t kSecond = 1'000'000'000ull;
// The first upload cycle ends about 29 s after reset.
constexpr std::uint64_t kCycleRunNs = 35 * kSecond;

class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// Runs the buoy for duration_ns as the command line does (summary and
// outputs closed at the end); returns its exit status.
int run(sim::Buoy& buoy, std::uint64_t duration_ns, std::string* summary = nullptr);

std::string read_text(const std::string& path);

// The bytes of the wire log's rows of one port and direction.
std::string wire_bytes(const std::string& wire_log, int port, bool tx);

}  // namespace tracetest
