// The board's address decoder: routes each access to the device model that
// claims the address, and can record every access for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus/device.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"

namespace sim {

struct Access {
    Cycles time;
    std::uint32_t address;
    std::uint8_t width;
    bool write;
    std::uint32_t value;
};

struct BusError {
    std::string message;
};

// Every access that succeeds is reported to the hub as a register access.
class Bus {
public:
    explicit Bus(trace::Hub& hub) : hub_(hub) {}

    void map(std::uint32_t base, std::uint32_t size, Device& device);
    // Puts another device in the place of the one mapped at base and returns
    // the one it replaced (a test fixture's stand-in for a status the real
    // device cannot report).
    Device& replace(std::uint32_t base, Device& device);

    // Performs the access; on failure returns the error instead.
    std::optional<BusError> read(Cycles now, std::uint32_t address, unsigned width, std::uint32_t& value);
    std::optional<BusError> write(Cycles now, std::uint32_t address, unsigned width, std::uint32_t value);

    void set_recording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }
    const std::vector<Access>& accesses() const { return log_; }
    void clear_accesses() { log_.clear(); }

    // Names the register at an address, or its hex address when unknown.
    std::string describe(std::uint32_t address) const;
    // The device and register at an address ("UART0 LCR"), empty when unknown.
    std::string register_label(std::uint32_t address) const;
    // The block a device was mapped as ("UART0"): its base and size, false when unknown.
    bool find_block(std::string_view name, std::uint32_t& base, std::uint32_t& size) const;
    // The device that answers at an address, or null.
    Device* device_at(std::uint32_t address) const {
        const Region* r = find(address);
        return r == nullptr ? nullptr : r->device;
    }

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        Device* device;
    };
    const Region* find(std::uint32_t address) const;
    BusError error(const char* what, std::uint32_t address, unsigned width, const std::uint32_t* value,
                   AccessStatus status) const;

    trace::Hub& hub_;
    std::vector<Region> regions_;  // sorted by base
    mutable const Region* last_ = nullptr;
    bool recording_ = false;
    std::vector<Access> log_;
};

}  // namespace sim
