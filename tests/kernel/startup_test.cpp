// Start-up: heap figures of the firmware's objects, task names, and the
// interrupt mask before the scheduler runs.
#include <cstdio>
#include <cstring>

#include "chip/core_cm3.h"
#include "kernel_fixture.h"
#include "queue_record.h"
#include "tcb.h"

namespace {
int g_urgent_taken;
int g_kernel_level_taken;
}  // namespace

// Two spare device interrupts: one above the kernel's mask, one at its level.
extern "C" void TIMER0_IRQHandler() { ++g_urgent_taken; }
extern "C" void TIMER1_IRQHandler() { ++g_kernel_level_taken; }

namespace kernel_test {
namespace {

struct Figures {
    size_t mutex, queue, sampling, upload, idle;
    unsigned portBASE_TYPE high_water_words;
};
Figures g_fig;
size_t g_taken;

size_t taken_since_last() {
    const size_t now = xPortGetTakenHeapSize();
    const size_t d = now - g_taken;
    g_taken = now;
    return d;
}

using Startup = KernelTest;

TEST_F(Startup, HeapFiguresOfTheFirmwareObjects) {
    start([] {
        g_taken = xPortGetTakenHeapSize();
        xSemaphoreCreateMutex();
        g_fig.mutex = taken_since_last();
        xQueueCreate(5, 4);
        g_fig.queue = taken_since_last();
        xTaskCreate(+[](void*) { park(); }, "Tarea Lectura Sensores Boya", 500, NULL, 2, NULL);
        g_fig.sampling = taken_since_last();
        xTaskCreate(+[](void*) {
            g_fig.idle = taken_since_last();  // the scheduler has added the idle task
            g_fig.high_water_words = uxTaskGetStackHighWaterMark(NULL);
            park();
        }, "Tarea Envio Sensores Boya", 500, NULL, 3, NULL);
        g_fig.upload = taken_since_last();
    });
    run_ms(2);
    const size_t tcb = xPortHeapBlockSize(sizeof(tskTCB));
    const size_t record = xPortHeapBlockSize(sizeof(xQUEUE));
    EXPECT_EQ(g_fig.mutex, record);
    EXPECT_EQ(g_fig.queue, record + xPortHeapBlockSize(5 * 4 + 1));
    EXPECT_EQ(g_fig.sampling, tcb + xPortHeapBlockSize(2000));
    EXPECT_EQ(g_fig.upload, tcb + xPortHeapBlockSize(2000));
    EXPECT_EQ(g_fig.idle, tcb + xPortHeapBlockSize(configMINIMAL_STACK_SIZE * 4));
    const size_t total = g_fig.mutex + g_fig.queue + g_fig.sampling + g_fig.upload + g_fig.idle;
    EXPECT_EQ(xPortGetTakenHeapSize(), total);
    // Host tasks run on board contexts: only the start frame marks the stack.
    EXPECT_GE(g_fig.high_water_words, 490u);
    EXPECT_LT(g_fig.high_water_words, 500u);
    // The chip's figures (32-bit records, 16-byte headers) are checked at
    // compile time; the host's records hold 64-bit pointers.
    std::printf("heap at start-up   chip  host (64-bit pointers)\n"
                "console mutex        96  %4zu\n"
                "reading queue       136  %4zu\n"
                "sampling task      2112  %4zu\n"
                "upload task        2112  %4zu\n"
                "idle task           432  %4zu\n"
                "total              4888  %4zu of %zu\n",
                g_fig.mutex, g_fig.queue, g_fig.sampling, g_fig.upload, g_fig.idle, total,
                static_cast<size_t>(configTOTAL_HEAP_SIZE));
    RecordProperty("host_startup_heap_bytes", static_cast<int>(total));
}

struct NameCase {
    const char* given;
    const char* kept;
};

class TaskName : public KernelTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TaskName, KeepsAtMostElevenCharacters) {
    static const NameCase* c;
    static char kept[configMAX_TASK_NAME_LEN + 4];
    c = &GetParam();
    board.exec([] {
        xTaskHandle h = NULL;
        ASSERT_EQ(xTaskCreate(+[](void*) {}, c->given, 100, NULL, 1, &h), pdPASS);
        std::strncpy(kept, reinterpret_cast<const char*>(pcTaskGetTaskName(h)), sizeof kept - 1);
    });
    EXPECT_STREQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Names, TaskName,
                         ::testing::Values(NameCase{"Tarea Lectura Sensores Boya", "Tarea Lectu"},
                                           NameCase{"Tarea Envio Sensores Boya", "Tarea Envio"},
                                           NameCase{"ElevenChars", "ElevenChars"}, NameCase{"TwelveCharsX", "TwelveChars"},
                                           NameCase{"IDLE", "IDLE"}, NameCase{"", ""}));

TEST_F(Startup, MaskStaysRaisedFromTheFirstCriticalSectionUntilTheFirstTask) {
    g_urgent_taken = 0;
    g_kernel_level_taken = 0;
    start([] {
        EXPECT_EQ(__get_BASEPRI(), 0u);
        xSemaphoreHandle m = xSemaphoreCreateMutex();  // the console's mutex comes first
        xSemaphoreTake(m, 0);
        xSemaphoreGive(m);
        EXPECT_EQ(__get_BASEPRI(), static_cast<uint32_t>(configMAX_SYSCALL_INTERRUPT_PRIORITY));
        NVIC_SetPriority(lpc17xx::TIMER0_IRQn, 0);
        NVIC_SetPriority(lpc17xx::TIMER1_IRQn, configKERNEL_INTERRUPT_PRIORITY >> (8 - configPRIO_BITS));
        NVIC_EnableIRQ(lpc17xx::TIMER0_IRQn);
        NVIC_EnableIRQ(lpc17xx::TIMER1_IRQn);
        cm3::NVIC_ISPR(0).write((1u << lpc17xx::TIMER0_IRQn) | (1u << lpc17xx::TIMER1_IRQn));
        EXPECT_EQ(g_urgent_taken, 1);
        EXPECT_EQ(g_kernel_level_taken, 0);
        xTaskCreate(+[](void*) {
            note(g_kernel_level_taken == 1 ? "masked one taken" : "masked one lost");
            park();
        }, "first", 200, NULL, 2, NULL);
    });
    run_ms(2);
    EXPECT_EQ(note_names(), std::vector<std::string>{"masked one taken"});
    EXPECT_EQ(g_urgent_taken, 1);
}

}  // namespace
}  // namespace kernel_test
