#include "semihosting.h"

namespace {

constexpr uint32_t SYS_WRITE0 = 0x04;
constexpr uint32_t SYS_EXIT_EXTENDED = 0x20;
constexpr uint32_t ADP_Stopped_ApplicationExit = 0x20026;

uint32_t semihost_call(uint32_t operation, const void* argument) {
    register uint32_t r0 __asm("r0") = operation;
    register const void* r1 __asm("r1") = argument;
    __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

}  // namespace

void semihost_write(const char* text) { semihost_call(SYS_WRITE0, text); }

void semihost_write_number(uint32_t value) {
    char digits[11];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    semihost_write(p);
}

void semihost_exit(int status) {
    const uint32_t block[2] = {ADP_Stopped_ApplicationExit, static_cast<uint32_t>(status)};
    for (;;) {
        semihost_call(SYS_EXIT_EXTENDED, block);
    }
}
