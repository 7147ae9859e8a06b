#include "sim/bus/bus.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {
std::string hex(std::uint32_t v, int digits = 8) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

const char* status_text(AccessStatus s) {
    switch (s) {
        case AccessStatus::unmapped: return "no register at this address";
        case AccessStatus::bad_width: return "width not supported by the register";
        case AccessStatus::read_only: return "register is read-only";
        case AccessStatus::write_only: return "register is write-only";
        case AccessStatus::ok: break;
    }
    return "ok";
}
}  // namespace

void Bus::map(std::uint32_t base, std::uint32_t size, Device& device) {
    for (const Region& r : regions_) {
        if (base < r.base + r.size && r.base < base + size) throw std::invalid_argument("overlapping bus regions");
    }
    regions_.push_back({base, size, &device, dynamic_cast<RegisterBlock*>(&device)});
    std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.base < b.base; });
    last_ = nullptr;
}

Device& Bus::replace(std::uint32_t base, Device& device) {
    for (Region& r : regions_) {
        if (r.base == base) {
            Device& previous = *r.device;
            r.device = &device;
            r.block = dynamic_cast<RegisterBlock*>(&device);
            return previous;
        }
    }
    throw std::invalid_argument("no device mapped at that base");
}

const Bus::Region* Bus::find_slow(std::uint32_t address) const {
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](std::uint32_t a, const Region& r) { return a < r.base; });
    if (it == regions_.begin()) return nullptr;
    --it;
    if (address - it->base >= it->size) return nullptr;
    last_ = &*it;
    return last_;
}

void Bus::observe(const Access& a, bool record) {
    if (record && recording_) log_.push_back(a);
    if (hub_.wants<trace::RegisterAccess>())
        hub_.report(trace::RegisterAccess{hub_.engine().to_ns(a.time), a.address, a.width, a.write, a.value});
}

std::optional<BusError> Bus::read(Cycles now, std::uint32_t address, unsigned width, std::uint32_t& value) {
    const AccessStatus s = access_read(now, address, width, value);
    if (s != AccessStatus::ok) return error(false, address, width, 0, s);
    return std::nullopt;
}

std::optional<BusError> Bus::write(Cycles now, std::uint32_t address, unsigned width, std::uint32_t value) {
    const AccessStatus s = access_write(now, address, width, value);
    if (s != AccessStatus::ok) return error(true, address, width, value, s);
    return std::nullopt;
}

std::vector<Bus::Range> Bus::mapped_ranges() const {
    std::vector<Range> out;
    for (const Region& r : regions_) out.push_back({r.base, r.size});
    return out;
}

std::string Bus::describe(std::uint32_t address) const {
    const Region* r = find(address);
    if (r == nullptr) return hex(address);
    std::string reg = r->device->register_name(address - r->base);
    std::string out = r->device->name();
    if (!reg.empty()) out += " " + reg;
    return out + " (" + hex(address) + ")";
}

std::string Bus::register_label(std::uint32_t address) const {
    const Region* r = find(address);
    if (r == nullptr) return {};
    const std::string reg = r->device->register_name(address - r->base);
    return reg.empty() ? r->device->name() : r->device->name() + " " + reg;
}

bool Bus::find_block(std::string_view name, std::uint32_t& base, std::uint32_t& size) const {
    for (const Region& r : regions_) {
        if (r.device->name() != name) continue;
        base = r.base;
        size = r.size;
        return true;
    }
    return false;
}

BusError Bus::error(bool write, std::uint32_t address, unsigned width, std::uint32_t value, AccessStatus status) const {
    std::string msg = std::string("bus error: ") + std::to_string(8 * width) + "-bit " + (write ? "write" : "read");
    if (write) msg += " of " + hex(value, static_cast<int>(2 * width));
    msg += " at " + describe(address) + ": ";
    msg += ((address & (width - 1)) != 0) ? "unaligned access" : status_text(status);
    return {msg};
}

}  // namespace sim
