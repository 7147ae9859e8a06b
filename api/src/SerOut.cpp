// Text lines and formatted numbers out, the reply capture on port 0, buffer
// clearing and millisecond delays.
#include "SerOut.h"

#include <stdio.h>
#include <string.h>

#include "chip/lpc17xx_uart.h"
#include "task.h"
#include "uart.h"

const char str_ln[3] = "\r\n";

namespace {

constexpr uint32_t STR_LN_LENGTH = sizeof(str_ln) - 1;
constexpr uint32_t QUIET_INTERVAL_MS = 5;
constexpr uint32_t IER_RX_ON = IER_RBR | IER_THRE | IER_RLS;
constexpr uint32_t IER_RX_OFF = IER_THRE | IER_RLS;

void send_text(uint32_t uartNum, const char *text) {
    UARTSend(uartNum, reinterpret_cast<const uint8_t *>(text), strlen(text));
}

// Formats one number in a buffer on the caller's stack; a text that would not
// fit is cut. A line keeps room for its CR LF.
template <typename T>
void send_formatted(uint32_t uartNum, const char *format, T value, bool line) {
    char bufferSend[SEROUT_BUFFER_SIZE];
    bufferClear(bufferSend, SEROUT_BUFFER_SIZE);
    const size_t room = line ? sizeof(bufferSend) - STR_LN_LENGTH : sizeof(bufferSend);
    snprintf(bufferSend, room, format, value);
    if (line) {
        strcat(bufferSend, str_ln);
    }
    send_text(uartNum, bufferSend);
}

}  // namespace

void SerOut(uint32_t uartNum, const char *string) { send_text(uartNum, string); }

void SerOutln(uint32_t uartNum, const char *string) {
    send_text(uartNum, string);
    UARTSend(uartNum, reinterpret_cast<const uint8_t *>(str_ln), STR_LN_LENGTH);
}

void SerOutnmbr(uint32_t uartNum, const char *string, uint16_t num) {
    send_formatted(uartNum, string, static_cast<int>(num), false);
}

void SerOutnmbrln(uint32_t uartNum, const char *string, uint16_t num) {
    send_formatted(uartNum, string, static_cast<int>(num), true);
}

void SerOutnmbrfloatln(uint32_t uartNum, const char *string, float num) {
    send_formatted(uartNum, string, static_cast<double>(num), true);
}

uint32_t UARTScanf(uint32_t uartNum, char *cadena, uint32_t timeout) {
    if (uartNum != 0) {
        return 0;
    }
    UART0Count = 0;
    lpc17xx::UART0.IER.write(IER_RX_ON);
    delayMs(timeout);

    uint32_t newCount = UART0Count;
    for (;;) {
        const uint32_t oldCount = newCount;
        delayMs(QUIET_INTERVAL_MS);
        newCount = UART0Count;
        if (newCount == oldCount) {
            break;
        }
    }
    lpc17xx::UART0.IER.write(IER_RX_OFF);

    // strncpy from the volatile buffer: stop at a zero byte, fill with zeros.
    uint32_t i = 0;
    for (; i < newCount && UART0Buffer[i] != 0; i++) {
        cadena[i] = static_cast<char>(UART0Buffer[i]);
    }
    for (; i < newCount; i++) {
        cadena[i] = 0;
    }
    cadena[newCount] = 0;

    UARTClear(0);
    return newCount;
}

void UARTClear(uint32_t uartNum) {
    if (uartNum != 0) {
        return;
    }
    UART0Count = 0;
    for (uint32_t i = 0; i < BUFSIZE; i++) {
        UART0Buffer[i] = 0;
    }
}

void bufferClear(char *buffer, uint16_t sizeBuffer) { memset(buffer, 0, sizeBuffer); }

void delayMs(uint32_t ms) { vTaskDelay(ms / portTICK_RATE_MS); }

void delayMsUntil(uint32_t ms, portTickType *xLastWakeTime) {
    vTaskDelayUntil(xLastWakeTime, ms / portTICK_RATE_MS);
}
