// Test image of the image core: a task takes more stack than it was given
// and spins, so the next tick stacks its frame below the task's stack.
#include <stdint.h>

#include "FreeRTOS.h"
#include "task.h"

namespace {
constexpr unsigned short kStackWords = 64;
constexpr unsigned kLocalBytes = 300;
}  // namespace

volatile uint8_t* volatile g_lowest;

__attribute__((noinline)) void take_too_much_stack(void) {
    volatile uint8_t local[kLocalBytes];
    local[0] = 1;
    g_lowest = local;
    for (;;) {
    }
}

void overflowing_task(void*) {
    vTaskDelay(2);
    take_too_much_stack();
}

int main(void) {
    xTaskCreate(overflowing_task, "greedy", kStackWords, NULL, tskIDLE_PRIORITY + 1, NULL);
    vTaskStartScheduler();
    return 0;
}
