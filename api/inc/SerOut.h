// Serial text and number output, the reply capture on port 0, buffer
// clearing and task delays in milliseconds.
#pragma once

#include <stdint.h>

#include "FreeRTOS.h"

// Console port and rate
inline constexpr uint32_t UART_OUTPUT_TERMINAL = 3;
inline constexpr uint32_t UART_OUTPUT_BR = 9600;

// Size of the formatting buffer of the number-output functions
inline constexpr uint16_t SEROUT_BUFFER_SIZE = 500;

extern const char str_ln[3];

void SerOut(uint32_t uartNum, const char *string);
void SerOutln(uint32_t uartNum, const char *string);
void SerOutnmbr(uint32_t uartNum, const char *string, uint16_t num);
void SerOutnmbrln(uint32_t uartNum, const char *string, uint16_t num);
void SerOutnmbrfloatln(uint32_t uartNum, const char *string, float num);

uint32_t UARTScanf(uint32_t uartNum, char *cadena, uint32_t timeout);
void UARTClear(uint32_t uartNum);
void bufferClear(char *buffer, uint16_t sizeBuffer);

void delayMs(uint32_t ms);
void delayMsUntil(uint32_t ms, portTickType *xLastWakeTime);
