#include "sim/image/unicorn_core.h"

#include <stdexcept>

namespace sim::image {

namespace {
constexpr int kMaxBatch = 16;
}

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

UnicornCore::UnicornCore() {
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_), "open");
    // Unicorn's default M-profile core is a Cortex-M33.
    const uc_err model = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3);
    if (model != UC_ERR_OK) {
        uc_close(uc_);
        check(model, "Cortex-M3 model");
    }
    // Exits on, none set: only hooks end a run.
    check(uc_ctl_exits_enable(uc_), "exits");
}

UnicornCore::~UnicornCore() { uc_close(uc_); }

std::uint32_t UnicornCore::page_size() const {
    std::uint32_t size = 0;
    check(uc_ctl_get_page_size(uc_, &size), "page size");
    return size;
}

std::uint32_t UnicornCore::reg(int id) const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void UnicornCore::set_reg(int id, std::uint32_t value) { uc_reg_write(uc_, id, &value); }

void UnicornCore::read(std::initializer_list<int> ids, std::uint32_t* values) const {
    int regs[kMaxBatch];
    void* ptrs[kMaxBatch];
    int n = 0;
    for (int id : ids) {
        regs[n] = id;
        ptrs[n] = &values[n];
        ++n;
    }
    uc_reg_read_batch(uc_, regs, ptrs, n);
}

void UnicornCore::write(std::initializer_list<int> ids, const std::uint32_t* values) {
    int regs[kMaxBatch];
    void* ptrs[kMaxBatch];
    int n = 0;
    for (int id : ids) {
        regs[n] = id;
        // Unicorn's batch takes void* const* and only reads the values.
        ptrs[n] = const_cast<std::uint32_t*>(&values[n]);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
        ++n;
    }
    uc_reg_write_batch(uc_, regs, ptrs, n);
}

void UnicornCore::map_memory(std::uint32_t base, std::uint32_t size, std::uint32_t perms, void* host) {
    check(uc_mem_map_ptr(uc_, base, size, perms, host), "map memory");
}

void UnicornCore::map_io(std::uint32_t base, std::uint32_t size, uc_cb_mmio_read_t on_read, uc_cb_mmio_write_t on_write,
                         void* user) {
    check(uc_mmio_map(uc_, base, size, on_read, user, on_write, user), "map peripherals");
}

uc_hook UnicornCore::add_hook(int type, void* callback, void* user, std::uint64_t begin, std::uint64_t end) {
    uc_hook h{};
    check(uc_hook_add(uc_, &h, type, callback, user, begin, end), "hook");
    return h;
}

uc_err UnicornCore::start(std::uint32_t pc) { return uc_emu_start(uc_, pc | 1u, 0, 0, 0); }

void UnicornCore::stop() { uc_emu_stop(uc_); }

}  // namespace sim::image
