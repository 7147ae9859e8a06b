// The console: mutex-guarded lines on UART3.
#pragma once

#include <stdint.h>

#include "FreeRTOS.h"
#include "semphr.h"

extern xSemaphoreHandle xMutexTerminal;

void traceOutInit(void);
void traceOut(const char *cadena);
void traceOutNmbr(const char *cadena, uint16_t numero);
void traceOutFloat(const char *cadena, float numero);
