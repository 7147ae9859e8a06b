// What a guest load and store cost on Unicorn's Cortex-M3, by how the memory
// is mapped and which hooks are installed: a loop of eight word accesses to
// local SRAM, ns per access.
#include <benchmark/benchmark.h>

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kCode = 0x100;
constexpr std::uint32_t kSramBase = 0x10000000;
constexpr std::uint32_t kSramSize = 0x8000;
constexpr std::uint32_t kData = kSramBase + 0x2000;
constexpr std::uint32_t kLoops = 100'000;
constexpr int kAccessesPerLoop = 8;

enum Setup : unsigned {
    kLoad = 1,          // loads instead of stores
    kCopied = 2,        // uc_mem_map and a copy instead of uc_mem_map_ptr
    kNoExec = 4,        // SRAM mapped without execute permission
    kBlockHook = 8,     // UC_HOOK_BLOCK on all code
    kCodeHook = 16,     // UC_HOOK_CODE on one address the loop never runs
    kBadAccessHook = 32,  // UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT
    kWriteHook = 64,    // UC_HOOK_MEM_WRITE on four bytes the loop never writes
    kCallbacks = 128,   // SRAM through uc_mmio_map callbacks on the buffer
};

std::vector<std::uint8_t> g_sram(kSramSize);

std::uint64_t sram_read(uc_engine*, std::uint64_t offset, unsigned size, void*) {
    std::uint64_t v = 0;
    std::memcpy(&v, g_sram.data() + offset, size);
    return v;
}
void sram_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void*) {
    std::memcpy(g_sram.data() + offset, &value, size);
}
void on_code(uc_engine*, std::uint64_t, std::uint32_t, void*) {}
bool on_memory(uc_engine*, uc_mem_type, std::uint64_t, int, std::int64_t, void*) { return false; }

void access(benchmark::State& state) {
    const auto setup = static_cast<unsigned>(state.range(0));
    // ldr/str r1, [r0, #4n] eight times; subs r2, #1; bne back.
    std::vector<std::uint16_t> loop;
    for (std::uint16_t n = 0; n < kAccessesPerLoop; ++n)
        loop.push_back(static_cast<std::uint16_t>(((setup & kLoad) != 0 ? 0x6801 : 0x6001) | n << 6));
    loop.push_back(0x3A01);
    loop.push_back(static_cast<std::uint16_t>(0xD100 | (0x100 - (loop.size() + 2)) % 0x100));
    std::vector<std::uint8_t> flash(0x1000);
    std::memcpy(flash.data() + kCode, loop.data(), loop.size() * 2);

    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M3);
    const std::uint32_t sram_perms = (setup & kNoExec) != 0 ? UC_PROT_READ | UC_PROT_WRITE : UC_PROT_ALL;
    if ((setup & kCopied) != 0) {
        uc_mem_map(uc, 0, flash.size(), UC_PROT_READ | UC_PROT_EXEC);
        uc_mem_write(uc, 0, flash.data(), flash.size());
        uc_mem_map(uc, kSramBase, kSramSize, sram_perms);
    } else {
        uc_mem_map_ptr(uc, 0, flash.size(), UC_PROT_READ | UC_PROT_EXEC, flash.data());
        if ((setup & kCallbacks) != 0)
            uc_mmio_map(uc, kSramBase, kSramSize, sram_read, nullptr, sram_write, nullptr);
        else
            uc_mem_map_ptr(uc, kSramBase, kSramSize, sram_perms, g_sram.data());
    }
    uc_hook hook{};
    if ((setup & kBlockHook) != 0) uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_code), nullptr, 1, 0);
    if ((setup & kCodeHook) != 0)
        uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), nullptr, 0x40, 0x40);
    if ((setup & kBadAccessHook) != 0)
        uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT, reinterpret_cast<void*>(on_memory), nullptr, 1, 0);
    if ((setup & kWriteHook) != 0)
        uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_memory), nullptr, kSramBase + 0x7000,
                    kSramBase + 0x7003);

    const std::uint32_t data = kData;
    uc_reg_write(uc, UC_ARM_REG_R0, &data);
    const std::uint32_t end = kCode + 2 * static_cast<std::uint32_t>(loop.size());
    for (auto _ : state) {
        const std::uint32_t loops = kLoops;
        uc_reg_write(uc, UC_ARM_REG_R2, &loops);
        if (uc_emu_start(uc, kCode | 1u, end, 0, 0) != UC_ERR_OK) state.SkipWithError("the emulator stopped");
    }
    state.counters["ns_per_access"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kLoops * kAccessesPerLoop,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    uc_close(uc);
}

BENCHMARK(access)
    ->ArgName("setup")
    ->Arg(kLoad)
    ->Arg(0)
    ->Arg(kCopied)
    ->Arg(kNoExec)
    ->Arg(kBlockHook)
    ->Arg(kCodeHook)
    ->Arg(kBadAccessHook)
    ->Arg(kWriteHook)
    ->Arg(kLoad | kWriteHook)
    ->Arg(kCallbacks)
    ->Arg(kLoad | kCallbacks)
    ->Unit(benchmark::kMillisecond);

}  // namespace
