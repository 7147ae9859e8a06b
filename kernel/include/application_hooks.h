// The application's hooks, called by the kernel when FreeRTOSConfig.h switches
// them on (configUSE_IDLE_HOOK, configUSE_TICK_HOOK, configUSE_MALLOC_FAILED_HOOK).
// Declared here once, with C linkage, for the kernel and the application.
#ifndef INC_APPLICATION_HOOKS_H
#define INC_APPLICATION_HOOKS_H

extern "C" {
// Each pass of the idle task's loop.
void vApplicationIdleHook(void);
// Each tick interrupt, from within it, also while the scheduler is suspended.
void vApplicationTickHook(void);
// When pvPortMalloc finds no block, before it returns NULL.
void vApplicationMallocFailedHook(void);
}

#endif
