// Register trace: one CSV row per register access of the firmware,
// "t_ns,rw,width,address,register,value" (rw r or w, width in bits, address
// and value in hexadecimal, the register named by the bus at the time of the
// access), optionally only for one address range or one block.
#pragma once

#include <cstdint>
#include <string>

#include "sim/bus/bus.h"
#include "sim/trace/hub.h"
#include "sim/trace/output_file.h"

namespace sim::trace {

struct AddressRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0xFFFFFFFFu;  // inclusive
    bool contains(std::uint32_t a) const { return a >= first && a <= last; }
};

// "UART0" (a block the bus maps), "0x4000C000-0x4000C02F" (inclusive) or
// "0x4000C000+0x30" (base and size); false with an error text otherwise.
bool parse_register_filter(const Bus& bus, const std::string& text, AddressRange& out, std::string& error);

class RegisterTrace {
public:
    // Opens the file and writes the header; throws OutputError.
    RegisterTrace(Hub& hub, const Bus& bus, const std::string& path, AddressRange filter = {});

    OutputFile& file() { return file_; }

private:
    void record(const RegisterAccess& access);

    const Bus& bus_;
    AddressRange filter_;
    OutputFile file_;
    Subscription subscription_;
};

}  // namespace sim::trace
