// Test image of the image core: main writes to flash.
#include <stdint.h>

namespace {
constexpr uint32_t kFlashWord = 0x00001000;
}

int main(void) {
    *reinterpret_cast<volatile uint32_t*>(kFlashWord) = 1;
    for (;;) {
    }
}
