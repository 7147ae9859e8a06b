// The mps2-an385 board of the kernel test image: a fixed 25 MHz core clock,
// nothing to set up, and faults reported through semihosting.
#include "chip/system.h"
#include "semihosting.h"

uint32_t SystemCoreClock = 25000000;

void SystemInit(void) {}

namespace {
constexpr int kFaultStatus = 100;

[[noreturn]] void fault(const char* name) {
    semihost_write(name);
    semihost_write("\n");
    semihost_exit(kFaultStatus);
}
}  // namespace

extern "C" void HardFault_Handler(void) { fault("HardFault"); }
extern "C" void MemManage_Handler(void) { fault("MemManage"); }
extern "C" void BusFault_Handler(void) { fault("BusFault"); }
extern "C" void UsageFault_Handler(void) { fault("UsageFault"); }
