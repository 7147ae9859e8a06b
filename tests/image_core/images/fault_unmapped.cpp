// Test image of the image core: a task reads an address nothing is mapped at.
#include <stdint.h>

#include "FreeRTOS.h"
#include "task.h"

namespace {
constexpr uint32_t kUnmapped = 0x30000000;  // reserved in the LPC1768's memory map
constexpr unsigned short kStackWords = 128;
}  // namespace

extern "C" volatile uint32_t g_read;

volatile uint32_t g_read;

void read_unmapped_task(void*) {
    vTaskDelay(2);
    g_read = *reinterpret_cast<volatile uint32_t*>(kUnmapped);
    for (;;) {
    }
}

int main(void) {
    xTaskCreate(read_unmapped_task, "reader", kStackWords, NULL, tskIDLE_PRIORITY + 1, NULL);
    vTaskStartScheduler();
    return 0;
}
