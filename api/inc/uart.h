// UART0, UART1 and UART3: set-up, interrupt-driven reception into one linear
// buffer per port, and blocking transmission paced by the THRE interrupt.
#pragma once

#include <stdint.h>

// IER bits
inline constexpr uint32_t IER_RBR = 0x01;
inline constexpr uint32_t IER_THRE = 0x02;
inline constexpr uint32_t IER_RLS = 0x04;

// IIR: pending bit, and the identification values of (IIR >> 1) & 7
inline constexpr uint32_t IIR_PEND = 0x01;
inline constexpr uint32_t IIR_RLS = 0x03;
inline constexpr uint32_t IIR_RDA = 0x02;
inline constexpr uint32_t IIR_CTI = 0x06;
inline constexpr uint32_t IIR_THRE = 0x01;

// LSR bits
inline constexpr uint32_t LSR_RDR = 0x01;
inline constexpr uint32_t LSR_OE = 0x02;
inline constexpr uint32_t LSR_PE = 0x04;
inline constexpr uint32_t LSR_FE = 0x08;
inline constexpr uint32_t LSR_BI = 0x10;
inline constexpr uint32_t LSR_THRE = 0x20;
inline constexpr uint32_t LSR_TEMT = 0x40;
inline constexpr uint32_t LSR_RXFE = 0x80;

// Receive buffer size per port
inline constexpr uint32_t BUFSIZE = 0x200;

// Status word: or-ed in by a character time-out, above the line-status byte
inline constexpr uint32_t UART_STATUS_CTI = 0x100;

extern volatile uint8_t UART0Buffer[BUFSIZE];
extern volatile uint8_t UART1Buffer[BUFSIZE];
extern volatile uint8_t UART3Buffer[BUFSIZE];
extern volatile uint32_t UART0Count;
extern volatile uint32_t UART1Count;
extern volatile uint32_t UART3Count;
extern volatile uint32_t UART0Status;
extern volatile uint32_t UART1Status;
extern volatile uint32_t UART3Status;
extern volatile uint8_t UART0TxEmpty;
extern volatile uint8_t UART1TxEmpty;
extern volatile uint8_t UART3TxEmpty;

uint32_t UARTInit(uint32_t PortNum, uint32_t baudrate);
void UARTSend(uint32_t portNum, const uint8_t *BufferPtr, uint32_t Length);

extern "C" void UART0_IRQHandler(void);
extern "C" void UART1_IRQHandler(void);
extern "C" void UART3_IRQHandler(void);
