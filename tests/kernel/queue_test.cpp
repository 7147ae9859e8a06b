#include "chip/core_cm3.h"
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

xQueueHandle g_queue;
xSemaphoreHandle g_mutex;
xTaskHandle g_low;
signed portBASE_TYPE g_result;

struct TimeoutCase {
    const char* name;
    signed portBASE_TYPE (*call)(portTickType ticks);
    portTickType ticks;
};

class BlockingCall : public KernelTest, public ::testing::WithParamInterface<TimeoutCase> {};

const TimeoutCase* g_case;

TEST_P(BlockingCall, FailsAfterItsBlockTime) {
    g_case = &GetParam();
    start([] {
        g_queue = xQueueCreate(1, sizeof(int));
        xTaskCreate(+[](void*) {
            vTaskDelay(1);
            note("before");
            g_result = g_case->call(g_case->ticks);
            note("after");
            park();
        }, "blocker", 200, NULL, 2, NULL);
    });
    run_ms(100);
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(g_result, pdFALSE);
    EXPECT_EQ(notes()[1].tick - notes()[0].tick, GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockingCall,
                         ::testing::Values(TimeoutCase{"send_to_full_queue",
                                                       [](portTickType block) {
                                                           const int v = 1;
                                                           xQueueSendToBack(g_queue, &v, 0);
                                                           return xQueueSendToBack(g_queue, &v, block);
                                                       },
                                                       10},
                                           TimeoutCase{"receive_from_empty_queue",
                                                       [](portTickType block) {
                                                           int v;
                                                           return xQueueReceive(g_queue, &v, block);
                                                       },
                                                       25},
                                           TimeoutCase{"send_without_block_time",
                                                       [](portTickType block) {
                                                           (void)block;
                                                           const int v = 1;
                                                           xQueueSendToBack(g_queue, &v, 0);
                                                           return xQueueSendToBack(g_queue, &v, 0);
                                                       },
                                                       0}),
                         CaseName{});

struct OrderCase {
    const char* name;
    portBASE_TYPE positions[3];
    int expected[3];
};

class QueueOrder : public KernelTest, public ::testing::WithParamInterface<OrderCase> {};

int g_received[3];
const OrderCase* g_case_order;

TEST_P(QueueOrder, ItemsAreCopiedAndComeOutInOrder) {
    g_case_order = &GetParam();
    board.exec([] {
        SystemInit();
        xQueueHandle q = xQueueCreate(3, sizeof(int));
        int item = 0;
        for (int i = 0; i < 3; ++i) {
            item = i + 1;
            ASSERT_EQ(xQueueGenericSend(q, &item, 0, g_case_order->positions[i]), pdPASS);
        }
        item = 99;  // the queue holds copies
        for (int& r : g_received) ASSERT_EQ(xQueueReceive(q, &r, 0), pdPASS);
        EXPECT_EQ(xQueueReceive(q, &item, 0), errQUEUE_EMPTY);
    });
    EXPECT_EQ(std::vector<int>(g_received, g_received + 3),
              std::vector<int>(GetParam().expected, GetParam().expected + 3));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueOrder,
    ::testing::Values(OrderCase{"fifo", {queueSEND_TO_BACK, queueSEND_TO_BACK, queueSEND_TO_BACK}, {1, 2, 3}},
                      OrderCase{"front", {queueSEND_TO_BACK, queueSEND_TO_BACK, queueSEND_TO_FRONT}, {3, 1, 2}},
                      OrderCase{"all_front", {queueSEND_TO_FRONT, queueSEND_TO_FRONT, queueSEND_TO_FRONT}, {3, 2, 1}}),
    CaseName{});

TEST(QueuePeek, CopiesTheFrontItemAndLeavesIt) {
    sim::Board board;
    board.exec([] {
        xQueueHandle q = xQueueCreate(2, sizeof(int));
        for (int item : {1, 2}) xQueueSendToBack(q, &item, 0);
        int seen[4] = {};
        xQueuePeek(q, &seen[0], 0);
        xQueueReceive(q, &seen[1], 0);
        xQueuePeek(q, &seen[2], 0);
        xQueueReceive(q, &seen[3], 0);
        EXPECT_EQ(std::vector<int>(seen, seen + 4), (std::vector<int>{1, 1, 2, 2}));
        EXPECT_EQ(xQueuePeek(q, &seen[0], 0), errQUEUE_EMPTY);
    });
}

using QueueWaiters = KernelTest;

// Receivers block lowest priority first; items go to the highest first.
TEST_F(QueueWaiters, AreWokenInPriorityOrder) {
    start([] {
        g_queue = xQueueCreate(1, sizeof(int));
        static const char* const kGot[] = {"", "", "got at 2", "got at 3", "got at 4"};
        for (unsigned portBASE_TYPE prio = 2; prio <= 4; ++prio) {
            xTaskCreate(+[](void*) {
                const unsigned portBASE_TYPE mine = uxTaskPriorityGet(NULL);
                vTaskDelay(mine - 1);
                int v;
                xQueueReceive(g_queue, &v, portMAX_DELAY);
                note(kGot[mine]);
                park();
            }, "receiver", 200, NULL, prio, NULL);
        }
        xTaskCreate(+[](void*) {
            vTaskDelay(5);
            for (int i = 0; i < 3; ++i) xQueueSendToBack(g_queue, &i, portMAX_DELAY);
            park();
        }, "sender", 200, NULL, 1, NULL);
    });
    run_ms(20);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"got at 4", "got at 3", "got at 2"}));
}

using Mutex = KernelTest;

TEST_F(Mutex, TakeWithoutBlockFailsWhileHeldAndSucceedsOnceFree) {
    start([] {
        g_mutex = xSemaphoreCreateMutex();
        xTaskCreate(+[](void*) {
            xSemaphoreTake(g_mutex, 0);
            vTaskDelay(50);
            xSemaphoreGive(g_mutex);
            park();
        }, "holder", 200, NULL, 1, NULL);
        xTaskCreate(+[](void*) {
            vTaskDelay(10);
            note(xSemaphoreTake(g_mutex, 0) == pdTRUE ? "taken" : "busy");
            note(xSemaphoreGive(g_mutex) == pdTRUE ? "given" : "not holder");
            vTaskDelay(50);
            note(xSemaphoreTake(g_mutex, 0) == pdTRUE ? "taken" : "busy");
            note(xSemaphoreGive(g_mutex) == pdTRUE ? "given" : "not holder");
            note(xSemaphoreGive(g_mutex) == pdTRUE ? "given" : "not holder");
            park();
        }, "taker", 200, NULL, 2, NULL);
    });
    run_ms(100);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"busy", "not holder", "taken", "given", "not holder"}));
    EXPECT_EQ(notes()[0].tick, 10u);
}

TEST_F(Mutex, BlockingTakeLendsTheHolderItsPriority) {
    start([] {
        g_mutex = xSemaphoreCreateMutex();
        xTaskCreate(+[](void*) {
            xSemaphoreTake(g_mutex, 0);
            vTaskDelay(10);
            note(uxTaskPriorityGet(NULL) == 3 ? "low at 3" : "low not raised");
            xSemaphoreGive(g_mutex);
            note(uxTaskPriorityGet(NULL) == 1 ? "low at 1" : "low still raised");
            park();
        }, "low", 200, NULL, 1, &g_low);
        xTaskCreate(+[](void*) {
            vTaskDelay(10);
            note("medium");
            park();
        }, "medium", 200, NULL, 2, NULL);
        xTaskCreate(+[](void*) {
            vTaskDelay(5);
            xSemaphoreTake(g_mutex, portMAX_DELAY);
            note("high took");
            park();
        }, "high", 200, NULL, 3, NULL);
    });
    run_ms(50);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"low at 3", "high took", "medium", "low at 1"}));
}

// The waiter timed out, so the give wakes nobody: the holder's own lower
// priority still lets a ready middle task in at once.
TEST_F(Mutex, GiveAfterTheWaiterTimedOutLetsAReadyMiddleTaskIn) {
    start([] {
        g_mutex = xSemaphoreCreateMutex();
        xTaskCreate(+[](void*) {
            xSemaphoreTake(g_mutex, 0);
            while (xTaskGetTickCount() < 20) chip::busy_wait_hint();
            xSemaphoreGive(g_mutex);
            note("low gave");
            park();
        }, "low", 200, NULL, 1, NULL);
        xTaskCreate(+[](void*) {
            vTaskDelay(10);
            note("medium");
            park();
        }, "medium", 200, NULL, 2, NULL);
        xTaskCreate(+[](void*) {
            vTaskDelay(1);
            note(xSemaphoreTake(g_mutex, 5) == pdFALSE ? "high timed out" : "high took");
            park();
        }, "high", 200, NULL, 3, NULL);
    });
    run_ms(50);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"high timed out", "medium", "low gave"}));
    ASSERT_EQ(notes().size(), 3u);
    EXPECT_EQ(notes()[0].tick, 6u);
    EXPECT_EQ(notes()[1].tick, 20u);
}

TEST_F(Mutex, HolderRaisedAboveItsLentPriorityRunsAtOnceAtTheNewOne) {
    start([] {
        g_mutex = xSemaphoreCreateMutex();
        xTaskCreate(+[](void*) {
            xSemaphoreTake(g_mutex, 0);
            vTaskDelay(5);  // "high" blocks on the mutex meanwhile
            vTaskPrioritySet(NULL, 4);
            note(uxTaskPriorityGet(NULL) == 4 ? "low at 4" : "low below 4");
            xSemaphoreGive(g_mutex);
            note(uxTaskPriorityGet(NULL) == 4 ? "low gave, still at 4" : "low gave, not at 4");
            park();
        }, "low", 200, NULL, 1, NULL);
        xTaskCreate(+[](void*) {
            vTaskDelay(1);
            xSemaphoreTake(g_mutex, portMAX_DELAY);
            note("high took");
            park();
        }, "high", 200, NULL, 3, NULL);
    });
    run_ms(20);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"low at 4", "low gave, still at 4", "high took"}));
}

TEST_F(Mutex, RecursiveMutexCountsItsTakes) {
    board.exec([] {
        xSemaphoreHandle m = xSemaphoreCreateRecursiveMutex();
        EXPECT_EQ(xSemaphoreTakeRecursive(m, 0), pdPASS);
        EXPECT_EQ(xSemaphoreTakeRecursive(m, 0), pdPASS);
        EXPECT_EQ(xSemaphoreGiveRecursive(m), pdPASS);
        EXPECT_EQ(xSemaphoreGiveRecursive(m), pdPASS);
        EXPECT_EQ(xSemaphoreGiveRecursive(m), pdFAIL);
    });
}

TEST(KernelBadInput, FailuresAreReportedNotCrashed) {
    sim::Board board;
    board.exec([] {
        int v = 0;
        EXPECT_EQ(xQueueCreate(0, sizeof(int)), nullptr);
        EXPECT_EQ(xQueueGenericSend(NULL, &v, 0, queueSEND_TO_BACK), errQUEUE_FULL);
        EXPECT_EQ(xQueueGenericReceive(NULL, &v, 10, pdFALSE), pdFALSE);
        EXPECT_EQ(xSemaphoreTake(NULL, 0), pdFALSE);
        EXPECT_EQ(xSemaphoreGive(NULL), pdFAIL);
        EXPECT_EQ(uxQueueMessagesWaiting(NULL), 0u);
        EXPECT_EQ(xQueueCreateMutex(queueQUEUE_TYPE_BASE), nullptr);
        xQueueHandle q = xQueueCreate(1, sizeof(int));
        EXPECT_EQ(xQueueGenericSend(q, NULL, 0, queueSEND_TO_BACK), errQUEUE_FULL);
        EXPECT_EQ(xQueueGenericReceive(q, NULL, 0, pdFALSE), pdFALSE);
        EXPECT_NE(xTaskCreate(NULL, "none", 200, NULL, 1, NULL), pdPASS);
        EXPECT_NE(xTaskCreate(+[](void*) {}, "tiny", 2, NULL, 1, NULL), pdPASS);

        // Exhausted heap: every creation fails and takes nothing.
        const size_t free_before = xPortGetFreeHeapSize();
        EXPECT_EQ(xQueueCreate(1, configTOTAL_HEAP_SIZE), nullptr);
        EXPECT_EQ(xQueueCreate(0x40000000u, 16), nullptr);
        EXPECT_EQ(xTaskCreate(+[](void*) {}, "huge", 6000, NULL, 1, NULL), errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
        EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
        for (size_t chunk : {1000u, 100u, 8u}) {
            while (pvPortMalloc(chunk) != NULL) {
            }
        }
        EXPECT_EQ(xTaskCreate(+[](void*) {}, "late", 200, NULL, 1, NULL), errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
        EXPECT_EQ(xSemaphoreCreateMutex(), nullptr);
        EXPECT_EQ(xQueueCreate(1, 1), nullptr);
        EXPECT_EQ(pvPortMalloc(0), nullptr);
    });
    EXPECT_FALSE(board.halted()) << board.halt_reason();
}

}  // namespace
}  // namespace kernel_test
