// The board's address decoder: routes each access to the device model that
// claims the address, and can record every access for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bus/device.h"
#include "sim/bus/register_block.h"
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

    // The same, with the status only: ok, or what error() turns into the message.
    AccessStatus access_read(Cycles now, std::uint32_t address, unsigned width, std::uint32_t& value) {
        const Region* r = find(address);
        AccessStatus s = AccessStatus::unmapped;
        if (r != nullptr && (address & (width - 1)) == 0) s = r->read(address - r->base, width, value);
        if (s != AccessStatus::ok) [[unlikely]]
            return s;
        if (recording_ || hub_.wants<trace::RegisterAccess>()) [[unlikely]]
            observe({now, address, static_cast<std::uint8_t>(width), false, value}, true);
        return s;
    }
    AccessStatus access_write(Cycles now, std::uint32_t address, unsigned width, std::uint32_t value) {
        const Region* r = find(address);
        if (recording_) [[unlikely]]
            log_.push_back({now, address, static_cast<std::uint8_t>(width), true, value});
        AccessStatus s = AccessStatus::unmapped;
        if (r != nullptr && (address & (width - 1)) == 0) s = r->write(address - r->base, width, value);
        if (s != AccessStatus::ok) [[unlikely]]
            return s;
        if (hub_.wants<trace::RegisterAccess>()) [[unlikely]]
            observe({now, address, static_cast<std::uint8_t>(width), true, value}, false);
        return s;
    }
    // The message of a failed access.
    BusError error(bool write, std::uint32_t address, unsigned width, std::uint32_t value, AccessStatus status) const;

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

    struct Range {
        std::uint32_t base;
        std::uint32_t size;
    };
    // The address ranges the devices are mapped at, by base.
    std::vector<Range> mapped_ranges() const;

private:
    struct Region {
        std::uint32_t base;
        std::uint32_t size;
        Device* device;
        RegisterBlock* block;  // the device, when it is one: called without a virtual call
        AccessStatus read(std::uint32_t offset, unsigned width, std::uint32_t& value) const {
            return block != nullptr ? block->RegisterBlock::read(offset, width, value) : device->read(offset, width, value);
        }
        AccessStatus write(std::uint32_t offset, unsigned width, std::uint32_t value) const {
            return block != nullptr ? block->RegisterBlock::write(offset, width, value) : device->write(offset, width, value);
        }
    };
    const Region* find(std::uint32_t address) const {
        if (last_ != nullptr && address - last_->base < last_->size) [[likely]]
            return last_;
        return find_slow(address);
    }
    const Region* find_slow(std::uint32_t address) const;
    // Records an access that succeeded (a write was recorded before it) and reports it.
    void observe(const Access& a, bool record);

    trace::Hub& hub_;
    std::vector<Region> regions_;  // sorted by base
    mutable const Region* last_ = nullptr;
    bool recording_ = false;
    std::vector<Access> log_;
};

}  // namespace sim
