#include "chip/core_cm3.h"
#include "kernel_fixture.h"

namespace kernel_test {
namespace {

using Scheduling = KernelTest;

portTickType g_ticks;
xQueueHandle g_queue;
portTickType g_wake;

class DelayLasts : public KernelTest, public ::testing::WithParamInterface<portTickType> {};

TEST_P(DelayLasts, ItsTicksOfPointNineNineMilliseconds) {
    g_ticks = GetParam();
    start([] {
        xTaskCreate(+[](void*) {
            vTaskDelay(1);  // start on a tick
            note("before");
            vTaskDelay(g_ticks);
            note("after");
            park();
        }, "delay", 200, NULL, 2, NULL);
    });
    run_ms(g_ticks + 100);
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[1].tick - notes()[0].tick, g_ticks);
    // Ticks stepped over while idle are counted as if each had been taken.
    EXPECT_EQ(notes()[1].tick, notes()[1].systick_zeros);
    EXPECT_NEAR(static_cast<double>(notes()[1].ns - notes()[0].ns), static_cast<double>(g_ticks * kTickNs), 5000.0);
}

INSTANTIATE_TEST_SUITE_P(Ticks, DelayLasts, ::testing::Values(1u, 100u, 60000u));

TEST_F(Scheduling, SendRunsTheWokenHigherPriorityReceiverBeforeReturning) {
    start([] {
        g_queue = xQueueCreate(2, sizeof(int));
        xTaskCreate(+[](void*) {
            int v = 0;
            xQueueReceive(g_queue, &v, portMAX_DELAY);
            note("received");
            park();
        }, "receiver", 200, NULL, 3, NULL);
        xTaskCreate(+[](void*) {
            const int v = 7;
            note("sending");
            xQueueSendToBack(g_queue, &v, 0);
            note("sent");
            park();
        }, "sender", 200, NULL, 2, NULL);
    });
    run_ms(10);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"sending", "received", "sent"}));
}

TEST_F(Scheduling, TickWakesHigherPriorityTaskAtOnce) {
    start([] {
        xTaskCreate(+[](void*) {
            vTaskDelay(5);
            note("high");
            park();
        }, "high", 200, NULL, 3, NULL);
        xTaskCreate(+[](void*) {
            // Runs without ever blocking: only preemption lets "high" in.
            while (xTaskGetTickCount() < 10) chip::busy_wait_hint();
            note("low");
            park();
        }, "low", 200, NULL, 1, NULL);
    });
    run_ms(20);
    ASSERT_EQ(note_names(), (std::vector<std::string>{"high", "low"}));
    EXPECT_EQ(notes()[0].tick, 5u);
}

struct DelayUntilCase {
    const char* name;
    portTickType late_by;        // ticks spent before the periodic wait
    portTickType expected_tick;  // tick count when the wait returns
};

class DelayUntil : public KernelTest, public ::testing::WithParamInterface<DelayUntilCase> {};

TEST_P(DelayUntil, AdvancesTheWakeTimeByOnePeriod) {
    g_ticks = GetParam().late_by;
    start([] {
        xTaskCreate(+[](void*) {
            portTickType last = xTaskGetTickCount();
            g_wake = last;
            if (g_ticks > 0) vTaskDelay(g_ticks);
            vTaskDelayUntil(&last, 100);
            note("returned");
            g_wake = last - g_wake;
            park();
        }, "periodic", 200, NULL, 2, NULL);
    });
    run_ms(400);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].tick, GetParam().expected_tick);
    EXPECT_EQ(g_wake, 100u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayUntil,
                         ::testing::Values(DelayUntilCase{"on_schedule", 0, 100}, DelayUntilCase{"partly_late", 40, 100},
                                           DelayUntilCase{"past_due", 150, 150}),
                         CaseName{});

// The tick count is stepped to just before its wrap; each wait then spans it.
struct WrapCase {
    const char* name;
    void (*wait)();
};

class TickWrap : public KernelTest, public ::testing::WithParamInterface<WrapCase> {};

void (*g_wait)();

TEST_P(TickWrap, WaitSpanningTheWrapLastsItsTicks) {
    g_wait = GetParam().wait;
    start([] {
        g_queue = xQueueCreate(1, sizeof(int));
        xTaskCreate(+[](void*) {
            vTaskStepTick(0xFFFFFFFFu - 4 - xTaskGetTickCount());
            note("before");
            g_wait();
            note("after");
            park();
        }, "wrap", 200, NULL, 2, NULL);
    });
    run_ms(50);
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[0].tick, 0xFFFFFFFBu);
    EXPECT_EQ(notes()[1].tick, 5u);
    EXPECT_NEAR(static_cast<double>(notes()[1].ns - notes()[0].ns), 10.0 * kTickNs, static_cast<double>(kTickNs));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, TickWrap,
    ::testing::Values(WrapCase{"delay", [] { vTaskDelay(10); }},
                      WrapCase{"delay_until",
                               [] {
                                   portTickType last = xTaskGetTickCount();
                                   vTaskDelayUntil(&last, 10);
                               }},
                      WrapCase{"receive_timeout",
                               [] {
                                   int v;
                                   EXPECT_EQ(xQueueReceive(g_queue, &v, 10), pdFALSE);
                               }}),
    CaseName{});

// The tick count wrapped after the last wake and passed the next one: the
// periodic wait returns at once, one period further on.
TEST_F(Scheduling, DelayUntilPastDueAcrossTheWrapReturnsAtOnce) {
    start([] {
        xTaskCreate(+[](void*) {
            vTaskStepTick(0xFFFFFFF0u - xTaskGetTickCount());
            portTickType last = xTaskGetTickCount();
            vTaskDelay(20);
            note("late");
            vTaskDelayUntil(&last, 10);
            note("returned");
            g_wake = last;
            park();
        }, "periodic", 200, NULL, 2, NULL);
    });
    run_ms(50);
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[0].tick, 4u);
    EXPECT_EQ(notes()[1].tick, 4u);
    EXPECT_EQ(g_wake, 0xFFFFFFFAu);
}

// An interrupt at the kernel's level readies a task without asking for a
// switch; the next tick lets it in, whether a task or the idle task runs.
struct IsrWakeCase {
    const char* name;
    void (*raise)();  // pends the interrupt and goes on as the case says
};

class InterruptWake : public KernelTest, public ::testing::WithParamInterface<IsrWakeCase> {};

const IsrWakeCase* g_isr_case;
xTaskHandle g_resumed;

void pend_timer2() { cm3::NVIC_ISPR(0).write(1u << lpc17xx::TIMER2_IRQn); }

// TIMER2 at the kernel's priority, and a priority-3 task that waits on the
// queue its handler sends to.
void start_waiter_for_timer2() {
    g_queue = xQueueCreate(1, sizeof(int));
    NVIC_SetPriority(lpc17xx::TIMER2_IRQn, configKERNEL_INTERRUPT_PRIORITY >> (8 - configPRIO_BITS));
    NVIC_EnableIRQ(lpc17xx::TIMER2_IRQn);
    xTaskCreate(+[](void*) {
        int v;
        xQueueReceive(g_queue, &v, portMAX_DELAY);
        note("woken");
        park();
    }, "waiter", 200, NULL, 3, NULL);
}

TEST_P(InterruptWake, WokenTaskRunsAtTheNextTick) {
    g_isr_case = &GetParam();
    start([] {
        start_waiter_for_timer2();
        xTaskCreate(+[](void*) {
            vTaskDelay(1);
            note("raise");
            g_isr_case->raise();
            note("raiser went on");
            park();
        }, "raiser", 200, NULL, 1, NULL);
    });
    run_ms(20);
    ASSERT_GE(notes().size(), 2u);
    EXPECT_EQ(notes()[1].what, "woken");
    EXPECT_EQ(notes()[1].tick, notes()[0].tick + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptWake,
                         ::testing::Values(IsrWakeCase{"over_a_running_task",
                                                       [] {
                                                           pend_timer2();
                                                           const portTickType until = xTaskGetTickCount() + 5;
                                                           while (xTaskGetTickCount() < until) chip::busy_wait_hint();
                                                       }},
                                           IsrWakeCase{"over_the_idle_task",
                                                       [] {
                                                           // Taken after the switch away from this task.
                                                           taskENTER_CRITICAL();
                                                           pend_timer2();
                                                           vTaskSuspend(NULL);
                                                           taskEXIT_CRITICAL();
                                                       }}),
                         CaseName{});

// While the scheduler is suspended, a task woken by an interrupt and the
// ticks that pass wait; resuming readies it, counts the ticks and switches.
TEST_F(Scheduling, ResumingTheSchedulerRunsWhatWokeMeanwhile) {
    start([] {
        start_waiter_for_timer2();
        xTaskCreate(+[](void*) {
            vTaskDelay(1);
            vTaskSuspendAll();
            pend_timer2();
            for (int i = 0; i < 3; ++i) chip::busy_wait_hint();  // three ticks pass
            note("suspended");
            note(xTaskResumeAll() == pdTRUE ? "resumed, switched" : "resumed");
            park();
        }, "suspender", 200, NULL, 1, NULL);
    });
    run_ms(20);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"suspended", "woken", "resumed, switched"}));
    ASSERT_EQ(notes().size(), 3u);
    EXPECT_EQ(notes()[0].tick, 1u);
    EXPECT_EQ(notes()[1].tick, 4u);
}

TEST_F(Scheduling, ResumeFromAnInterruptSwitchesToTheResumedTaskAtOnce) {
    start([] {
        NVIC_SetPriority(lpc17xx::TIMER3_IRQn, configKERNEL_INTERRUPT_PRIORITY >> (8 - configPRIO_BITS));
        NVIC_EnableIRQ(lpc17xx::TIMER3_IRQn);
        xTaskCreate(+[](void*) {
            vTaskSuspend(NULL);
            note("resumed");
            park();
        }, "suspended", 200, NULL, 3, &g_resumed);
        xTaskCreate(+[](void*) {
            vTaskDelay(1);
            cm3::NVIC_ISPR(0).write(1u << lpc17xx::TIMER3_IRQn);
            note("raiser went on");
            park();
        }, "raiser", 200, NULL, 1, NULL);
    });
    run_ms(10);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"resumed", "raiser went on"}));
    ASSERT_EQ(notes().size(), 2u);
    EXPECT_EQ(notes()[0].tick, notes()[1].tick);
}

size_t g_free_before;
xTaskHandle g_other;

TEST_F(Scheduling, DeletedTasksGiveTheirMemoryBack) {
    start([] {
        g_queue = xQueueCreate(1, sizeof(int));
        xTaskCreate(+[](void*) {
            g_free_before = xPortGetFreeHeapSize();
            xTaskCreate(+[](void*) { vTaskDelete(NULL); }, "self", 200, NULL, 3, NULL);
            xTaskCreate(+[](void*) {
                int v;
                xQueueReceive(g_queue, &v, portMAX_DELAY);
                note("blocked task ran");
            }, "blocked", 200, NULL, 3, &g_other);
            vTaskDelete(g_other);
            vTaskDelay(5);  // the idle task frees the records meanwhile
            const int v = 1;
            xQueueSendToBack(g_queue, &v, 0);
            note(xPortGetFreeHeapSize() == g_free_before ? "all freed" : "memory kept");
            note(uxTaskGetNumberOfTasks() == 2 ? "two tasks" : "wrong count");
            park();
        }, "owner", 200, NULL, 2, NULL);
    });
    run_ms(20);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"all freed", "two tasks"}));
}

TEST_F(Scheduling, PriorityChangesAndResumesPreemptAtOnce) {
    start([] {
        xTaskCreate(+[](void*) {
            note("other runs");
            vTaskSuspend(NULL);
            note("other resumed");
            vTaskPrioritySet(NULL, 1);
            note("other back at 1");
            park();
        }, "other", 200, NULL, 1, &g_other);
        xTaskCreate(+[](void*) {
            note("main");
            vTaskPrioritySet(g_other, 3);
            note("main again");
            vTaskResume(g_other);
            note("main after resume");
            park();
        }, "main", 200, NULL, 2, NULL);
    });
    run_ms(5);
    EXPECT_EQ(note_names(), (std::vector<std::string>{"main", "other runs", "main again", "other resumed",
                                                      "main after resume", "other back at 1"}));
}

TEST_F(Scheduling, TaskThatReturnsHaltsTheBoard) {
    start([] { xTaskCreate(+[](void*) {}, "Tarea Lectura Sensores Boya", 200, NULL, 2, NULL); });
    board.run_for_ms(1);
    EXPECT_EQ(board.run_for_ms(10), sim::RunStatus::halted);
    EXPECT_EQ(board.halt_reason(), "task Tarea Lectu returned");
}

// Two tasks trade items every tick, with the console-like mutex in between.
void exchange_scenario() {
    g_queue = xQueueCreate(5, sizeof(int));
    xTaskCreate(+[](void*) {
        int v = 0;
        for (int i = 0; i < 20; ++i) {
            xQueueReceive(g_queue, &v, 3);
            note(v % 2 == 0 ? "even" : "odd");
        }
        park();
    }, "consumer", 200, NULL, 3, NULL);
    xTaskCreate(+[](void*) {
        portTickType last = xTaskGetTickCount();
        for (int i = 0;; ++i) {
            xQueueSendToBack(g_queue, &i, 10);
            vTaskDelayUntil(&last, static_cast<portTickType>(1 + i % 3));
        }
    }, "producer", 200, NULL, 2, NULL);
}

std::vector<Note> run_exchange() {
    notes().clear();
    sim::Board b;
    b.boot([] {
        SystemInit();
        exchange_scenario();
        vTaskStartScheduler();
    });
    for (int ms = 0; ms < 100; ++ms) b.run_for_ms(1);
    return notes();
}

TEST(KernelDeterminism, SameProgramGivesTheSameTrace) {
    const std::vector<Note> first = run_exchange();
    const std::vector<Note> second = run_exchange();
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace kernel_test

extern "C" void TIMER2_IRQHandler() {
    const int v = 1;
    signed portBASE_TYPE woken = pdFALSE;
    xQueueSendToBackFromISR(kernel_test::g_queue, &v, &woken);  // no switch asked for
}

extern "C" void TIMER3_IRQHandler() { portEND_SWITCHING_ISR(xTaskResumeFromISR(kernel_test::g_resumed)); }
