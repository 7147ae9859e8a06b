// Clock set-up entry point and the core clock variable.
#pragma once

#include <stdint.h>

extern uint32_t SystemCoreClock;
void SystemInit(void);
