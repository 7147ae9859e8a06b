// Output and exit of the QEMU test image through the debugger interface.
#pragma once

#include <stdint.h>

void semihost_write(const char* text);
void semihost_write_number(uint32_t value);
[[noreturn]] void semihost_exit(int status);
