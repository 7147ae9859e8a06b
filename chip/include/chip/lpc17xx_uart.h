// LPC17xx UART register block (UART0, UART1, UART3 share the layout).
#pragma once

#include "chip/memory_map.h"
#include "chip/reg.h"

namespace lpc17xx {

struct uart_block {
    chip::reg8<chip::access::ro> RBR;   // DLAB = 0
    chip::reg8<chip::access::wo> THR;   // DLAB = 0
    chip::reg8<> DLL;                   // DLAB = 1
    chip::reg8<> DLM;                   // DLAB = 1
    chip::reg32<> IER;                  // DLAB = 0
    chip::reg32<chip::access::ro> IIR;
    chip::reg8<chip::access::wo> FCR;
    chip::reg8<> LCR;
    chip::reg8<chip::access::ro> LSR;
    chip::reg8<> SCR;
    chip::reg32<> FDR;
    chip::reg8<> TER;
};

constexpr uart_block make_uart_block(uint32_t base) {
    return uart_block{{base + 0x00}, {base + 0x00}, {base + 0x00}, {base + 0x04}, {base + 0x04},
                      {base + 0x08}, {base + 0x08}, {base + 0x0C}, {base + 0x14}, {base + 0x1C},
                      {base + 0x28}, {base + 0x30}};
}

inline constexpr uart_block UART0 = make_uart_block(LPC_UART0_BASE);
inline constexpr uart_block UART1 = make_uart_block(LPC_UART1_BASE);
inline constexpr uart_block UART3 = make_uart_block(LPC_UART3_BASE);

static_assert(UART3.LSR.address == 0x4009C014);
static_assert(UART0.FDR.address == 0x4000C028);

// Register offsets, for the device model.
inline constexpr uint32_t UART_RBR_THR_DLL = 0x00;
inline constexpr uint32_t UART_DLM_IER = 0x04;
inline constexpr uint32_t UART_IIR_FCR = 0x08;
inline constexpr uint32_t UART_LCR = 0x0C;
inline constexpr uint32_t UART_MCR = 0x10;
inline constexpr uint32_t UART_LSR = 0x14;
inline constexpr uint32_t UART_MSR = 0x18;
inline constexpr uint32_t UART_SCR = 0x1C;
inline constexpr uint32_t UART_ACR = 0x20;
inline constexpr uint32_t UART_ICR = 0x24;
inline constexpr uint32_t UART_FDR = 0x28;
inline constexpr uint32_t UART_TER = 0x30;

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
inline constexpr uint32_t UART_FDR_RESET = 0x10;

// TER
inline constexpr uint32_t UART_TER_TXEN = 1u << 7;

// FIFO depth
inline constexpr uint32_t UART_FIFO_DEPTH = 16;

// Baud rate: pclk / (16 * divisor), divisor split into DLM:DLL.
inline constexpr uint32_t UART_OVERSAMPLING = 16;
inline constexpr uint32_t UART_DLM_SHIFT = 8;
inline constexpr uint32_t UART_DLL_MASK = 0xFF;

}  // namespace lpc17xx
