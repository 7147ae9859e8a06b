// The console: one whole line per call on UART3, lines of different tasks
// kept apart by xMutexTerminal. Works before the kernel starts, when every
// take succeeds at once.
#include "traceOut.h"

#include "SerOut.h"
#include "uart.h"

xSemaphoreHandle xMutexTerminal = 0;

namespace {

constexpr uint32_t RETRY_MS = 100;
constexpr uint32_t RETRY_FLOAT_MS = 300;

// Without a mutex (the kernel heap was exhausted) lines go out unguarded
// rather than not at all.
void take_console(uint32_t retryMs) {
    if (xMutexTerminal == 0) {
        return;
    }
    while (xSemaphoreTake(xMutexTerminal, 0) != pdTRUE) {
        delayMs(retryMs);
    }
}

void give_console() {
    if (xMutexTerminal != 0) {
        xSemaphoreGive(xMutexTerminal);
    }
}

}  // namespace

void traceOutInit(void) {
    UARTInit(UART_OUTPUT_TERMINAL, UART_OUTPUT_BR);
    xMutexTerminal = xSemaphoreCreateMutex();
    traceOut("Output Terminal Online");
}

void traceOut(const char *cadena) {
    take_console(RETRY_MS);
    SerOutln(UART_OUTPUT_TERMINAL, cadena);
    give_console();
}

void traceOutNmbr(const char *cadena, uint16_t numero) {
    take_console(RETRY_MS);
    SerOutnmbrln(UART_OUTPUT_TERMINAL, cadena, numero);
    give_console();
}

void traceOutFloat(const char *cadena, float numero) {
    take_console(RETRY_FLOAT_MS);
    SerOutnmbrfloatln(UART_OUTPUT_TERMINAL, cadena, numero);
    give_console();
}
