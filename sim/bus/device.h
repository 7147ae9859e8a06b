// A memory-mapped device model as the bus sees it.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

enum class AccessStatus { ok, unmapped, bad_width, read_only, write_only };

class Device {
public:
    virtual ~Device() = default;
    virtual std::string name() const = 0;
    // offset is relative to the device's base; width is 1, 2 or 4 bytes.
    virtual AccessStatus read(std::uint32_t offset, unsigned width, std::uint32_t& value) = 0;
    virtual AccessStatus write(std::uint32_t offset, unsigned width, std::uint32_t value) = 0;
    // Register name at an offset, for error messages and traces.
    virtual std::string register_name(std::uint32_t offset) const {
        (void)offset;
        return {};
    }
};

}  // namespace sim
