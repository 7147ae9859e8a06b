// The application hooks, every one switched on (rtos_config/all_hooks): when
// the kernel calls each, defined here as an application defines them.
#include "chip/core_cm3.h"
#include "kernel_fixture.h"

namespace {
unsigned g_idle_calls;
unsigned g_tick_calls;
unsigned g_malloc_failed_calls;
}  // namespace

void vApplicationIdleHook(void) { ++g_idle_calls; }
void vApplicationTickHook(void) { ++g_tick_calls; }
void vApplicationMallocFailedHook(void) { ++g_malloc_failed_calls; }

namespace kernel_test {
namespace {

struct Seen {
    portTickType tick;
    unsigned idle_calls, tick_calls, malloc_failed_calls;
};
std::vector<Seen> g_seen;

void see() { g_seen.push_back({xTaskGetTickCount(), g_idle_calls, g_tick_calls, g_malloc_failed_calls}); }

class Hooks : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        g_idle_calls = g_tick_calls = g_malloc_failed_calls = 0;
        g_seen.clear();
    }

    // One task at priority 1 runs body, then blocks for good.
    void start_task(void (*body)()) {
        g_body = body;
        start([] {
            xTaskCreate(
                [](void*) {
                    g_body();
                    park();
                },
                "hooked", configMINIMAL_STACK_SIZE, NULL, 1, NULL);
        });
    }

    static inline void (*g_body)() = nullptr;
};

// Through idle spans and a suspended scheduler whose missed ticks are counted
// in on resumption, the tick hook runs once per tick.
TEST_F(Hooks, TickHookRunsOncePerTick) {
    start_task([] {
        vTaskDelay(100);
        see();
        vTaskSuspendAll();
        const std::uint64_t until_ns = sim::Board::current().engine().now_ns() + 5 * kTickNs;
        while (sim::Board::current().engine().now_ns() < until_ns) chip::busy_wait_hint();
        xTaskResumeAll();
        see();
        vTaskDelay(50);
        see();
    });
    run_ms(200);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].tick, 100u);
    EXPECT_GE(g_seen[1].tick, g_seen[0].tick + 5);  // the ticks missed while suspended
    EXPECT_EQ(g_seen[2].tick, g_seen[1].tick + 50);
    for (const Seen& s : g_seen) EXPECT_EQ(s.tick_calls, s.tick) << s.tick;
}

TEST_F(Hooks, IdleHookRunsWhileTheTasksWait) {
    start_task([] {
        see();
        vTaskDelay(10);
        see();
    });
    run_ms(20);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].idle_calls, 0u);  // a task was ready from the start
    EXPECT_GT(g_seen[1].idle_calls, 0u);
}

TEST_F(Hooks, MallocFailedHookOnlyWhenNoBlockIsFound) {
    static void* fits;
    static void* too_big;
    start_task([] {
        fits = pvPortMalloc(64);
        see();
        too_big = pvPortMalloc(configTOTAL_HEAP_SIZE);
        see();
        vPortFree(fits);
    });
    run_ms(5);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_NE(fits, nullptr);
    EXPECT_EQ(g_seen[0].malloc_failed_calls, 0u);
    EXPECT_EQ(too_big, nullptr);
    EXPECT_EQ(g_seen[1].malloc_failed_calls, 1u);
}

}  // namespace
}  // namespace kernel_test
