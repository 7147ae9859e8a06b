// The Unicorn engine as the image core uses it: one Cortex-M3, its
// registers, memory and hooks, closed with its owner.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace sim::image {

class UnicornCore {
public:
    // Throws std::runtime_error when Unicorn cannot give a Cortex-M3.
    UnicornCore();
    ~UnicornCore();
    UnicornCore(const UnicornCore&) = delete;
    UnicornCore& operator=(const UnicornCore&) = delete;

    uc_engine* get() const { return uc_; }
    std::uint32_t page_size() const;

    std::uint32_t reg(int id) const;
    void set_reg(int id, std::uint32_t value);
    // Several registers at once, in the order given.
    void read(std::initializer_list<int> ids, std::uint32_t* values) const;
    void write(std::initializer_list<int> ids, const std::uint32_t* values);

    // Plain memory on a host buffer the caller keeps.
    void map_memory(std::uint32_t base, std::uint32_t size, std::uint32_t perms, void* host);
    void map_io(std::uint32_t base, std::uint32_t size, uc_cb_mmio_read_t on_read, uc_cb_mmio_write_t on_write, void* user);
    uc_hook add_hook(int type, void* callback, void* user, std::uint64_t begin = 1, std::uint64_t end = 0);

    // Runs from the Thumb address until a hook stops it or an error ends it.
    uc_err start(std::uint32_t pc);
    void stop();

private:
    uc_engine* uc_ = nullptr;
};

// Throws std::runtime_error naming the call when Unicorn reports an error.
void check(uc_err err, const char* what);

}  // namespace sim::image
