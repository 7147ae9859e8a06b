// A VCD reader for the tests: 1-bit wires by full dotted name, those named
// "name[i]" joined into the signal "name"; the value of each signal at the
// end of each time stamp; and the checks of the format a viewer relies on
// (time stamps that only grow, known identifier codes, a value for every
// wire in $dumpvars). Throws std::runtime_error on anything else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tracetest {

struct VcdChange {
    std::uint64_t t_ns;
    std::int64_t value;  // -1 z, -2 x
};

struct VcdSignal {
    std::string name;  // "buoy.uart0.txd"
    unsigned width = 0;
    // In time order, the $dumpvars value first; one for each time stamp.
    std::vector<VcdChange> changes;
    // The value at t_ns (the last change at or before it).
    std::int64_t at(std::uint64_t t_ns) const;
};

struct Vcd {
    std::string timescale;
    std::uint64_t first_ns = 0;  // the time of $dumpvars
    std::uint64_t last_ns = 0;   // the last time stamp
    std::map<std::string, VcdSignal> signals;
    const VcdSignal& signal(const std::string& name) const;
};

Vcd read_vcd(const std::string& path);

// The bytes of an idle-high UART line sampled in the middle of each bit,
// the bit time taken from the narrowest pulse on the line.
std::string decode_uart(const VcdSignal& line);

}  // namespace tracetest
