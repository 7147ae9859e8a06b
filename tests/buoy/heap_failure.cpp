#include "heap_failure.h"

// The test program is linked with --wrap for the kernel's allocator, so every
// call from the firmware comes here first.
extern "C" void* __real__Z12pvPortMallocm(std::size_t size);

namespace {
std::size_t g_succeeding = 0;
std::size_t g_failing = 0;
}  // namespace

void buoy_test::fail_allocations_after(std::size_t succeeding, std::size_t failing) {
    g_succeeding = succeeding;
    g_failing = failing;
}

extern "C" void* __wrap__Z12pvPortMallocm(std::size_t size) {
    if (g_failing > 0) {
        if (g_succeeding > 0) {
            --g_succeeding;
        } else {
            --g_failing;
            return nullptr;
        }
    }
    return __real__Z12pvPortMallocm(size);
}
