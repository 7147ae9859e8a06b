// Kernel settings of the Nerifon firmware.
#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

// Compile-time settings that size the kernel's tables and select which of its features are built.
#define configUSE_PREEMPTION 1
#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 0
#define configCPU_CLOCK_HZ ((unsigned long)99000000)
// One tick is 1 ms, or 99000 cycles of the 99 MHz clock.
#define configTICK_RATE_HZ ((portTickType)1000)
// Valid priorities run from 0 to 4; each one adds a ready list.
#define configMAX_PRIORITIES ((unsigned portBASE_TYPE)5)
// Counted in stack words, not bytes; the idle task gets this much.
#define configMINIMAL_STACK_SIZE ((unsigned short)80)
#define configTOTAL_HEAP_SIZE ((size_t)(19 * 1024))
// Includes the terminator, leaving 11 characters for the name.
#define configMAX_TASK_NAME_LEN 12
#define configUSE_TRACE_FACILITY 1
#define configUSE_16_BIT_TICKS 0
#define configIDLE_SHOULD_YIELD 0
#define configUSE_CO_ROUTINES 0
#define configUSE_MUTEXES 1
#define configUSE_RECURSIVE_MUTEXES 1
#define configUSE_COUNTING_SEMAPHORES 0
#define configUSE_ALTERNATIVE_API 0
#define configCHECK_FOR_STACK_OVERFLOW 0
#define configQUEUE_REGISTRY_SIZE 10
#define configGENERATE_RUN_TIME_STATS 0

// Not set by the firmware: the kernel's defaults.
#define configUSE_TIMERS 0
#define configUSE_MALLOC_FAILED_HOOK 0
#define configASSERT(x)

#define INCLUDE_vTaskPrioritySet 1
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_vTaskDelete 1
#define INCLUDE_vTaskCleanUpResources 0
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_vTaskDelayUntil 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1

// The chip implements five priority bits; priorities are kept in the top bits.
#define configPRIO_BITS 5
// Gives 248, the least urgent level, as lower numbers are more urgent on Cortex-M.
#define configKERNEL_INTERRUPT_PRIORITY (31 << (8 - configPRIO_BITS))
// Gives 40.
#define configMAX_SYSCALL_INTERRUPT_PRIORITY (5 << (8 - configPRIO_BITS))

#endif
