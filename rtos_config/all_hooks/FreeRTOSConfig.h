// The firmware's kernel settings with every application hook switched on:
// the build test of the hooks links the kernel and the application with it.
#ifndef FREERTOS_CONFIG_ALL_HOOKS_H
#define FREERTOS_CONFIG_ALL_HOOKS_H

#include "../FreeRTOSConfig.h"

#undef configUSE_IDLE_HOOK
#define configUSE_IDLE_HOOK 1
#undef configUSE_TICK_HOOK
#define configUSE_TICK_HOOK 1
#undef configUSE_MALLOC_FAILED_HOOK
#define configUSE_MALLOC_FAILED_HOOK 1

#endif
