// Kernel test image for QEMU's mps2-an385 (Cortex-M3): the start-up, the
// Cortex-M3 port and the kernel services on a real core model. One line per
// check through semihosting; the exit status is the number of failed checks.
// Run with -icount, so that time follows the instructions and ticks land
// on the same instruction in every run.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "FreeRTOS.h"
#include "queue.h"
#include "semphr.h"
#include "task.h"

#include "chip/core_cm3.h"
#include "semihosting.h"

extern "C" uint32_t _vStackTop[];
extern "C" uint32_t _bss[];
extern "C" uint32_t _ebss[];
extern "C" uint32_t _pvHeapStart[];
extern "C" uint32_t _vMainStackLimit[];
extern "C" void task_start_probe(void*);

namespace {

constexpr unsigned portBASE_TYPE kLowPriority = tskIDLE_PRIORITY + 1;
constexpr unsigned portBASE_TYPE kControlPriority = tskIDLE_PRIORITY + 2;
constexpr unsigned portBASE_TYPE kHighPriority = tskIDLE_PRIORITY + 3;
constexpr unsigned short kHelperStack = 2 * configMINIMAL_STACK_SIZE;
constexpr unsigned short kControlStack = 4 * configMINIMAL_STACK_SIZE;

// One priority step of the chip's priority field.
constexpr uint32_t kPriorityStep = 1u << (8 - configPRIO_BITS);
constexpr uint32_t kAboveMask = configMAX_SYSCALL_INTERRUPT_PRIORITY - kPriorityStep;
constexpr uint32_t kBelowMask = configMAX_SYSCALL_INTERRUPT_PRIORITY + kPriorityStep;
constexpr uint32_t kIrqAbove = lpc17xx::TIMER0_IRQn;
constexpr uint32_t kIrqBelow = lpc17xx::TIMER1_IRQn;

constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kShpr3KernelField = 0xFFFF0000u;

int failures = 0;

void check(bool ok, const char* what) {
    semihost_write(ok ? "ok   " : "FAIL ");
    semihost_write(what);
    semihost_write("\n");
    failures += ok ? 0 : 1;
}

void check_ticks(portTickType elapsed, portTickType expected, const char* what) {
    check(elapsed == expected, what);
    if (elapsed != expected) {
        semihost_write("     elapsed ");
        semihost_write_number(elapsed);
        semihost_write("\n");
    }
}

portTickType wait_next_tick() {
    const portTickType now = xTaskGetTickCount();
    portTickType t;
    while ((t = xTaskGetTickCount()) == now) {
    }
    return t;
}

void spin_ticks(portTickType n) {
    const portTickType start = xTaskGetTickCount();
    while (xTaskGetTickCount() - start < n) {
    }
}

uint32_t read_msp() {
    uint32_t v;
    __asm volatile("mrs %0, msp" : "=r"(v));
    return v;
}

uint32_t read_control() {
    uint32_t v;
    __asm volatile("mrs %0, control" : "=r"(v));
    return v;
}

uint32_t read_basepri() {
    uint32_t v;
    __asm volatile("mrs %0, basepri" : "=r"(v));
    return v;
}

void spawn(pdTASK_CODE code, unsigned portBASE_TYPE priority, void* param = nullptr) {
    xTaskCreate(code, "helper", kHelperStack, param, priority, nullptr);
}

// Start-up: initialised data, zeroed data, constructors, the C library's
// thread-local data.
int initialised = 1234;
int zeroed;
bool constructed = false;
struct Constructed {
    Constructed() { constructed = true; }
} constructed_object;

uint32_t basepri_before_start = 0;

void test_startup() {
    check(initialised == 1234, "initialised data copied");
    check(zeroed == 0, "zeroed data cleared");
    check(constructed, "static constructors ran");
    errno = 0;
    const long v = strtol("99999999999", nullptr, 10);
    const auto* where = reinterpret_cast<const uint32_t*>(&errno);
    check(v == LONG_MAX && errno == ERANGE, "C library errno works");
    check(where >= _bss && where < _ebss, "errno lies in the zeroed RAM");

    const auto heap_start = reinterpret_cast<uintptr_t>(_pvHeapStart);
    const auto heap_end = reinterpret_cast<uintptr_t>(_vMainStackLimit);
    void* block = malloc(64);
    const auto at = reinterpret_cast<uintptr_t>(block);
    check(block != nullptr && at >= heap_start && at < heap_end, "C library heap starts at _pvHeapStart");
    check(malloc(heap_end - heap_start) == nullptr, "C library heap stops below the main stack");
    free(block);
}

void test_port_state() {
    check(basepri_before_start == configMAX_SYSCALL_INTERRUPT_PRIORITY,
          "a critical section before the start leaves the mask raised");
    check(read_basepri() == 0, "mask cleared when the first task runs");
    // The main stack restarts at vector entry 0; only the frame of the SVC
    // that started the first task stays on it.
    constexpr uint32_t kSvcFrameBytes = 8 * sizeof(uint32_t);
    const uint32_t msp = read_msp();
    check(msp == reinterpret_cast<uint32_t>(_vStackTop) - kSvcFrameBytes, "main stack reset to vector entry 0");
    check((read_control() & kControlSpsel) != 0, "tasks run on the process stack");
    check(cm3::SYST_RVR.read() == configCPU_CLOCK_HZ / configTICK_RATE_HZ - 1, "SysTick reload");
    check((cm3::SYST_CSR.read() & (cm3::SYST_CSR_ENABLE | cm3::SYST_CSR_TICKINT | cm3::SYST_CSR_CLKSOURCE)) ==
              (cm3::SYST_CSR_ENABLE | cm3::SYST_CSR_TICKINT | cm3::SYST_CSR_CLKSOURCE),
          "SysTick from the core clock with its interrupt");
    const uint32_t kernel = configKERNEL_INTERRUPT_PRIORITY;
    check((cm3::SCB_SHPR3.read() & kShpr3KernelField) ==
              ((kernel << cm3::SCB_SHPR3_SYSTICK_SHIFT) | (kernel << cm3::SCB_SHPR3_PENDSV_SHIFT)),
          "PendSV and SysTick at the kernel priority");
}

// Preemption.
volatile bool high_ran = false;
volatile bool low_ran = false;
volatile uint32_t release = 0;

void high_sets_flag(void*) {
    high_ran = true;
    vTaskDelete(nullptr);
}

void low_sets_flag(void*) {
    low_ran = true;
    vTaskDelete(nullptr);
}

void high_releases_later(void*) {
    vTaskDelay(3);
    release = 1;
    vTaskDelete(nullptr);
}

// Holds known values in r4-r11 while other tasks run.
bool registers_survive_preemption(volatile uint32_t* flag) {
    uint32_t ok;
    __asm volatile(
        "mov r4, #0x44\n\t"
        "mov r5, #0x55\n\t"
        "mov r6, #0x66\n\t"
        "mov r7, #0x77\n\t"
        "mov r8, #0x88\n\t"
        "mov r9, #0x99\n\t"
        "mov r10, #0xAA\n\t"
        "mov r11, #0xBB\n\t"
        "1: ldr %[ok], [%[flag]]\n\t"
        "cmp %[ok], #0\n\t"
        "beq 1b\n\t"
        "mov %[ok], #0\n\t"
        "cmp r4, #0x44\n\t bne 2f\n\t"
        "cmp r5, #0x55\n\t bne 2f\n\t"
        "cmp r6, #0x66\n\t bne 2f\n\t"
        "cmp r7, #0x77\n\t bne 2f\n\t"
        "cmp r8, #0x88\n\t bne 2f\n\t"
        "cmp r9, #0x99\n\t bne 2f\n\t"
        "cmp r10, #0xAA\n\t bne 2f\n\t"
        "cmp r11, #0xBB\n\t bne 2f\n\t"
        "mov %[ok], #1\n\t"
        "2:"
        : [ok] "=&r"(ok)
        : [flag] "r"(flag)
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "cc", "memory");
    return ok != 0;
}

void test_preemption() {
    spawn(high_sets_flag, kHighPriority);
    check(high_ran, "a created higher-priority task runs at once");

    spawn(low_sets_flag, kLowPriority);
    spin_ticks(3);
    check(!low_ran, "a lower-priority task waits while this one runs");
    vTaskDelay(1);
    check(low_ran, "the lower-priority task runs once this one blocks");

    const portTickType start = xTaskGetTickCount();
    spawn(high_releases_later, kHighPriority);
    check(registers_survive_preemption(&release), "r4-r11 survive preemption by the tick");
    check(xTaskGetTickCount() - start >= 3, "the woken task preempted a running one");
}

// Task start: the parameter arrives in r0 and the stack is 8-byte aligned,
// as the calling convention wants, whatever the stack depth.
int start_marker;
void* volatile start_param = nullptr;
volatile uint32_t start_sp = 0;

void test_task_start() {
    constexpr uint32_t kCallAlignment = 8;
    bool all = true;
    const unsigned short depths[] = {kHelperStack, kHelperStack + 1};
    for (unsigned short depth : depths) {
        start_param = nullptr;
        xTaskCreate(task_start_probe, "start", depth, &start_marker, kHighPriority, nullptr);
        all = all && start_param == &start_marker && start_sp % kCallAlignment == 0;
    }
    check(all, "a task starts with its parameter on an 8-byte aligned stack");
}

// Delays.
void test_delays() {
    portTickType start = wait_next_tick();
    vTaskDelay(10);
    check_ticks(xTaskGetTickCount() - start, 10, "vTaskDelay(10) lasts 10 ticks");

    portTickType last = wait_next_tick();
    const portTickType base = last;
    bool periodic = true;
    for (portTickType k = 1; k <= 4; ++k) {
        spin_ticks(2);  // work inside the period does not shift it
        vTaskDelayUntil(&last, 7);
        const portTickType now = xTaskGetTickCount();
        periodic = periodic && last == base + 7 * k && now == last;
    }
    check(periodic, "vTaskDelayUntil keeps a 7-tick period");
}

// Queues.
xQueueHandle queue;
volatile uint32_t helper_value = 0;
volatile bool helper_done = false;

void high_receives(void*) {
    uint32_t v = 0;
    if (xQueueReceive(queue, &v, portMAX_DELAY) == pdTRUE) {
        helper_value = v;
    }
    vTaskDelete(nullptr);
}

void high_sends_99(void*) {
    const uint32_t v = 99;
    helper_done = xQueueSendToBack(queue, &v, portMAX_DELAY) == pdTRUE;
    vTaskDelete(nullptr);
}

void test_queue() {
    queue = xQueueCreate(2, sizeof(uint32_t));
    check(queue != nullptr, "queue created");
    uint32_t v = 0;

    portTickType start = wait_next_tick();
    check(xQueueReceive(queue, &v, 5) == pdFALSE, "receive from an empty queue times out");
    check_ticks(xTaskGetTickCount() - start, 5, "receive time-out lasts 5 ticks");

    const uint32_t one = 1;
    const uint32_t two = 2;
    const uint32_t three = 3;
    check(xQueueSendToBack(queue, &one, 0) == pdTRUE && xQueueSendToBack(queue, &two, 0) == pdTRUE,
          "queue takes two items");
    start = wait_next_tick();
    check(xQueueSendToBack(queue, &three, 5) == errQUEUE_FULL, "send to a full queue times out");
    check_ticks(xTaskGetTickCount() - start, 5, "send time-out lasts 5 ticks");

    uint32_t a = 0;
    uint32_t b = 0;
    check(xQueueReceive(queue, &a, 0) == pdTRUE && xQueueReceive(queue, &b, 0) == pdTRUE && a == 1 && b == 2,
          "items come out first in, first out");

    spawn(high_receives, kHighPriority);
    const uint32_t seventy_seven = 77;
    xQueueSendToBack(queue, &seventy_seven, 0);
    check(helper_value == 77, "send wakes a blocked receiver at once");

    xQueueSendToBack(queue, &one, 0);
    xQueueSendToBack(queue, &two, 0);
    spawn(high_sends_99, kHighPriority);
    check(!helper_done, "send to a full queue blocks");
    xQueueReceive(queue, &a, 0);
    check(helper_done, "receive wakes a blocked sender at once");
    check(xQueueReceive(queue, &a, 0) == pdTRUE && a == 2 && xQueueReceive(queue, &b, 0) == pdTRUE && b == 99,
          "the woken sender's item follows");
}

// Mutex.
xQueueHandle mutex;
volatile bool mutex_taken = false;
volatile bool mutex_timed_out = false;
volatile portTickType mutex_wait = 0;

void high_tries_mutex(void*) {
    const portTickType start = xTaskGetTickCount();
    mutex_timed_out = xSemaphoreTake(mutex, 4) == pdFALSE;
    mutex_wait = xTaskGetTickCount() - start;
    vTaskDelete(nullptr);
}

void high_waits_mutex(void*) {
    if (xSemaphoreTake(mutex, portMAX_DELAY) == pdTRUE) {
        mutex_taken = true;
        xSemaphoreGive(mutex);
    }
    vTaskDelete(nullptr);
}

void test_mutex() {
    mutex = xSemaphoreCreateMutex();
    check(mutex != nullptr, "mutex created");
    check(xSemaphoreTake(mutex, 0) == pdTRUE, "free mutex taken");

    wait_next_tick();
    spawn(high_tries_mutex, kHighPriority);
    check(uxTaskPriorityGet(nullptr) == kHighPriority, "holder inherits the waiter's priority");
    vTaskDelay(6);
    check(mutex_timed_out, "take of a held mutex times out");
    check_ticks(mutex_wait, 4, "mutex time-out lasts 4 ticks");

    xSemaphoreGive(mutex);
    check(uxTaskPriorityGet(nullptr) == kControlPriority, "give returns the holder to its own priority");

    check(xSemaphoreTake(mutex, 0) == pdTRUE, "mutex taken again");
    spawn(high_waits_mutex, kHighPriority);
    check(!mutex_taken, "waiter blocks on the held mutex");
    xSemaphoreGive(mutex);
    check(mutex_taken, "give hands the mutex to the waiter at once");
    check(uxTaskPriorityGet(nullptr) == kControlPriority, "holder back to its own priority");
}

// Interrupts either side of the kernel's mask.
volatile uint32_t irq_above_count = 0;
volatile uint32_t irq_below_count = 0;
xQueueHandle isr_queue;
volatile bool isr_woken_task_ran = false;

void high_waits_isr(void*) {
    uint32_t v = 0;
    isr_woken_task_ran = xQueueReceive(isr_queue, &v, portMAX_DELAY) == pdTRUE && v == 5;
    vTaskDelete(nullptr);
}

void pend(uint32_t irq) {
    cm3::NVIC_ISPR(irq / 32).write(1u << (irq % 32));
    __asm volatile("dsb\n\tisb" ::: "memory");
}

void test_interrupt_mask() {
    isr_queue = xQueueCreate(1, sizeof(uint32_t));
    cm3::NVIC_IPR(kIrqAbove).write(kAboveMask);
    cm3::NVIC_IPR(kIrqBelow).write(kBelowMask);
    cm3::NVIC_ISER(kIrqAbove / 32).write(1u << (kIrqAbove % 32));
    cm3::NVIC_ISER(kIrqBelow / 32).write(1u << (kIrqBelow % 32));
    spawn(high_waits_isr, kHighPriority);

    taskENTER_CRITICAL();
    check(read_basepri() == configMAX_SYSCALL_INTERRUPT_PRIORITY, "critical section raises BASEPRI to the mask");
    pend(kIrqAbove);
    const bool above_ran = irq_above_count == 1;
    pend(kIrqBelow);
    const bool below_waited = irq_below_count == 0;
    taskENTER_CRITICAL();
    taskEXIT_CRITICAL();
    const bool nested_held = irq_below_count == 0;
    taskEXIT_CRITICAL();
    check(above_ran, "an interrupt above the mask runs inside a critical section");
    check(below_waited, "an interrupt below the mask waits");
    check(nested_held, "the inner exit of nested critical sections keeps the mask");
    check(irq_below_count == 1, "the waiting interrupt runs when the section ends");
    check(isr_woken_task_ran, "a queue send from that interrupt switches to the woken task");
}

void control_task(void*) {
    test_startup();
    test_port_state();
    test_preemption();
    test_task_start();
    test_delays();
    test_queue();
    test_mutex();
    test_interrupt_mask();
    semihost_write(failures == 0 ? "kernel test passed\n" : "kernel test FAILED\n");
    semihost_exit(failures);
}

}  // namespace

extern "C" void record_task_start(void* param, uint32_t sp) {
    start_param = param;
    start_sp = sp;
    vTaskDelete(nullptr);
}

// Passes its parameter and its very first stack pointer on, untouched.
extern "C" __attribute__((naked)) void task_start_probe(void*) { __asm volatile("mov r1, sp\n\tb record_task_start"); }

extern "C" void TIMER0_IRQHandler(void) { irq_above_count = irq_above_count + 1; }

extern "C" void TIMER1_IRQHandler(void) {
    irq_below_count = irq_below_count + 1;
    const uint32_t v = 5;
    signed portBASE_TYPE woken = pdFALSE;
    xQueueSendToBackFromISR(isr_queue, &v, &woken);
    portEND_SWITCHING_ISR(woken);
}

int main(void) {
    taskENTER_CRITICAL();
    taskEXIT_CRITICAL();
    basepri_before_start = read_basepri();
    xTaskCreate(control_task, "control", kControlStack, nullptr, kControlPriority, nullptr);
    vTaskStartScheduler();
    semihost_write("scheduler did not start\n");
    semihost_exit(1);
}
