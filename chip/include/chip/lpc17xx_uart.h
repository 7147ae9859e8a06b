// LPC17xx UART register block (UART0, UART1, UART3 share the layout).
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

// The registers of every UART's block that the firmware uses (UART1's modem
// and UART0/3's IrDA registers are the board's only: chip/register_map.h).
// name, offset, width in bits, access, reset value, count, address in UART0
#define LPC17XX_UART_REGISTERS(X, ...)                  \
    X(__VA_ARGS__, RBR, 0x00, 8, ro, 0, 1, 0x4000C000)   \
    X(__VA_ARGS__, THR, 0x00, 8, wo, 0, 1, 0x4000C000)   \
    X(__VA_ARGS__, DLL, 0x00, 8, rw, 0x01, 1, 0x4000C000) \
    X(__VA_ARGS__, DLM, 0x04, 8, rw, 0, 1, 0x4000C004)   \
    X(__VA_ARGS__, IER, 0x04, 32, rw, 0, 1, 0x4000C004)  \
    X(__VA_ARGS__, IIR, 0x08, 32, ro, 0x01, 1, 0x4000C008) \
    X(__VA_ARGS__, FCR, 0x08, 8, wo, 0, 1, 0x4000C008)   \
    X(__VA_ARGS__, LCR, 0x0C, 8, rw, 0, 1, 0x4000C00C)   \
    X(__VA_ARGS__, LSR, 0x14, 8, ro, 0x60, 1, 0x4000C014) \
    X(__VA_ARGS__, SCR, 0x1C, 8, rw, 0, 1, 0x4000C01C)   \
    X(__VA_ARGS__, FDR, 0x28, 32, rw, 0x10, 1, 0x4000C028) \
    X(__VA_ARGS__, TER, 0x30, 8, rw, 0x80, 1, 0x4000C030)

// RBR, THR and IER while LCR's DLAB is 0; DLL and DLM while it is 1.
struct uart_block {
    LPC17XX_UART_REGISTERS(CHIP_MEMBER, 0, )
};

constexpr uart_block make_uart_block(uint32_t base) { return uart_block{LPC17XX_UART_REGISTERS(CHIP_MEMBER_AT, base, )}; }

LPC17XX_UART_REGISTERS(CHIP_LOCK, LPC_UART0_BASE, )

inline constexpr uart_block UART0 = make_uart_block(LPC_UART0_BASE);
inline constexpr uart_block UART1 = make_uart_block(LPC_UART1_BASE);
inline constexpr uart_block UART3 = make_uart_block(LPC_UART3_BASE);

// LCR
inline constexpr uint32_t UART_LCR_WLS_8 = 0x03;
inline constexpr uint32_t UART_LCR_STOP_2 = 1u << 2;
inline constexpr uint32_t UART_LCR_PARITY_EN = 1u << 3;
inline constexpr uint32_t UART_LCR_BREAK = 1u << 6;
inline constexpr uint32_t UART_LCR_DLAB = 1u << 7;
inline constexpr uint32_t UART_LCR_WLS_MASK = 0x03;
inline constexpr uint32_t UART_LCR_WLS_BASE_BITS = 5;
inline constexpr uint32_t UART_LCR_PARITY_SHIFT = 4;
inline constexpr uint32_t UART_LCR_PARITY_MASK = 0x3;
inline constexpr uint32_t UART_LCR_PARITY_ODD = 0;
inline constexpr uint32_t UART_LCR_PARITY_EVEN = 1;
inline constexpr uint32_t UART_LCR_PARITY_ONE = 2;
inline constexpr uint32_t UART_LCR_PARITY_ZERO = 3;

// FCR
inline constexpr uint32_t UART_FCR_FIFO_EN = 1u << 0;
inline constexpr uint32_t UART_FCR_RX_RESET = 1u << 1;
inline constexpr uint32_t UART_FCR_TX_RESET = 1u << 2;
inline constexpr uint32_t UART_FCR_TRIGGER_SHIFT = 6;
// Receive trigger levels, by the two-bit field.
inline constexpr uint32_t UART_FCR_TRIGGER_MASK = 0x3;
inline constexpr uint32_t UART_FCR_TRIGGER_LEVELS[4] = {1, 4, 8, 14};

// IER
inline constexpr uint32_t UART_IER_RBR = 1u << 0;
inline constexpr uint32_t UART_IER_THRE = 1u << 1;
inline constexpr uint32_t UART_IER_RLS = 1u << 2;
inline constexpr uint32_t UART_IER_MASK = 0x307;

// IIR: bit 0 is 0 while an interrupt is pending; bits 3:1 identify it.
inline constexpr uint32_t UART_IIR_NO_INT = 1u << 0;
inline constexpr uint32_t UART_IIR_ID_SHIFT = 1;
inline constexpr uint32_t UART_IIR_ID_MASK = 0x7;
inline constexpr uint32_t UART_IIR_ID_RLS = 0x3;
inline constexpr uint32_t UART_IIR_ID_RDA = 0x2;
inline constexpr uint32_t UART_IIR_ID_CTI = 0x6;
inline constexpr uint32_t UART_IIR_ID_THRE = 0x1;
inline constexpr uint32_t UART_IIR_FIFO_ENABLED = 0xC0;

// LSR
inline constexpr uint32_t UART_LSR_RDR = 1u << 0;
inline constexpr uint32_t UART_LSR_OE = 1u << 1;
inline constexpr uint32_t UART_LSR_PE = 1u << 2;
inline constexpr uint32_t UART_LSR_FE = 1u << 3;
inline constexpr uint32_t UART_LSR_BI = 1u << 4;
inline constexpr uint32_t UART_LSR_THRE = 1u << 5;
inline constexpr uint32_t UART_LSR_TEMT = 1u << 6;
inline constexpr uint32_t UART_LSR_RXFE = 1u << 7;

// FDR
inline constexpr uint32_t UART_FDR_DIVADDVAL_MASK = 0xF;
inline constexpr uint32_t UART_FDR_MULVAL_SHIFT = 4;
inline constexpr uint32_t UART_FDR_MULVAL_MASK = 0xF;

// TER
inline constexpr uint32_t UART_TER_TXEN = 1u << 7;

// FIFO depth
inline constexpr uint32_t UART_FIFO_DEPTH = 16;

// Baud rate: pclk / (16 * divisor), divisor split into DLM:DLL.
inline constexpr uint32_t UART_OVERSAMPLING = 16;
inline constexpr uint32_t UART_DLM_SHIFT = 8;
inline constexpr uint32_t UART_DLL_MASK = 0xFF;

}  // namespace lpc17xx
