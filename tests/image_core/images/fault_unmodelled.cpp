// Test image of the image core: main reads a timer of the chip, which the
// virtual board does not model.
#include <stdint.h>

namespace {
constexpr uint32_t kTimer0Tc = 0x40004008;
}

volatile uint32_t g_count;

int main(void) {
    g_count = *reinterpret_cast<volatile uint32_t*>(kTimer0Tc);
    for (;;) {
    }
}
