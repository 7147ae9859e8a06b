// The register blocks the virtual board decodes: each block's table, made of
// the firmware's rows in its header and the rows below that only the board's
// models need, with the block's name, base and bus window. The firmware does
// not include this file: it names no register it does not use.
#pragma once

#include <stddef.h>

#include "chip/core_cm3.h"
#include "chip/lpc17xx_adc.h"
#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"
#include "chip/lpc17xx_uart.h"
#include "chip/memory_map.h"

// name, offset, width in bits, access, reset value, count, address
#define LPC17XX_PINCON_MODE_REGISTERS(X, ...) X(__VA_ARGS__, PINMODE, 0x40, 32, rw, 0, 5, 0x4002C040)
// Auto-baud control in every UART, IrDA control in UART0 and UART3.
#define LPC17XX_UART_AUTOBAUD_REGISTERS(X, ...) X(__VA_ARGS__, ACR, 0x20, 32, rw, 0, 1, 0x4000C020)
#define LPC17XX_UART_IRDA_REGISTERS(X, ...) X(__VA_ARGS__, ICR, 0x24, 32, rw, 0, 1, 0x4000C024)
// UART1's modem control and status, at UART1's addresses.
#define LPC17XX_UART1_MODEM_REGISTERS(X, ...)         \
    X(__VA_ARGS__, MCR, 0x10, 8, rw, 0, 1, 0x40010010) \
    X(__VA_ARGS__, MSR, 0x18, 8, ro, 0, 1, 0x40010018)
#define LPC17XX_ADC_STATUS_REGISTERS(X, ...)                   \
    X(__VA_ARGS__, AD0INTEN, 0x0C, 32, rw, 0x00000100, 1, 0x4003400C) \
    X(__VA_ARGS__, AD0STAT, 0x30, 32, ro, 0, 1, 0x40034030)
#define CM3_SYSTICK_CALIB_REGISTERS(X, ...) X(__VA_ARGS__, CALIB, 0xC, 32, ro, 0x000F423F, 1, 0xE000E01C)
#define CM3_NVIC_ACTIVE_REGISTERS(X, ...) X(__VA_ARGS__, IABR, 0x200, 32, ro, 0, 8, 0xE000E300)
#define CM3_SCB_BOARD_REGISTERS(X, ...)                        \
    X(__VA_ARGS__, CPUID, 0x00, 32, ro, 0x412FC230, 1, 0xE000ED00) \
    X(__VA_ARGS__, AIRCR, 0x0C, 32, rw, 0xFA050000, 1, 0xE000ED0C) \
    X(__VA_ARGS__, SCR, 0x10, 32, rw, 0, 1, 0xE000ED10)            \
    X(__VA_ARGS__, CCR, 0x14, 32, rw, 0x00000200, 1, 0xE000ED14)   \
    X(__VA_ARGS__, SHPR1, 0x18, 32, rw, 0, 1, 0xE000ED18)          \
    X(__VA_ARGS__, SHPR2, 0x1C, 32, rw, 0, 1, 0xE000ED1C)          \
    X(__VA_ARGS__, SHCSR, 0x24, 32, rw, 0, 1, 0xE000ED24)

// Descriptors of the rows above, for the models.
namespace lpc17xx::board {
LPC17XX_PINCON_MODE_REGISTERS(CHIP_DESCRIPTOR, LPC_PINCON_BASE, )
LPC17XX_PINCON_MODE_REGISTERS(CHIP_LOCK, LPC_PINCON_BASE, )
LPC17XX_ADC_STATUS_REGISTERS(CHIP_DESCRIPTOR, LPC_ADC_BASE, )
LPC17XX_ADC_STATUS_REGISTERS(CHIP_LOCK, LPC_ADC_BASE, )

#define LPC17XX_UART_BOARD_ROWS(X, ...)                 \
    LPC17XX_UART_AUTOBAUD_REGISTERS(X, __VA_ARGS__) \
    LPC17XX_UART_IRDA_REGISTERS(X, __VA_ARGS__)     \
    LPC17XX_UART1_MODEM_REGISTERS(X, __VA_ARGS__)
struct uart_block {
    LPC17XX_UART_BOARD_ROWS(CHIP_MEMBER, 0, )
};
constexpr uart_block make_uart_block(uint32_t base) {
    return uart_block{LPC17XX_UART_BOARD_ROWS(CHIP_MEMBER_AT, base, )};
}
LPC17XX_UART_AUTOBAUD_REGISTERS(CHIP_LOCK, LPC_UART0_BASE, )
LPC17XX_UART_IRDA_REGISTERS(CHIP_LOCK, LPC_UART0_BASE, )
LPC17XX_UART1_MODEM_REGISTERS(CHIP_LOCK, LPC_UART1_BASE, )
}  // namespace lpc17xx::board

namespace cm3::board {
CM3_SYSTICK_CALIB_REGISTERS(CHIP_DESCRIPTOR, lpc17xx::SysTick_BASE, SYST_)
CM3_SYSTICK_CALIB_REGISTERS(CHIP_LOCK, lpc17xx::SysTick_BASE, SYST_)
CM3_NVIC_ACTIVE_REGISTERS(CHIP_DESCRIPTOR, lpc17xx::NVIC_BASE, NVIC_)
CM3_NVIC_ACTIVE_REGISTERS(CHIP_LOCK, lpc17xx::NVIC_BASE, NVIC_)
CM3_SCB_BOARD_REGISTERS(CHIP_DESCRIPTOR, lpc17xx::SCB_BASE, SCB_)
CM3_SCB_BOARD_REGISTERS(CHIP_LOCK, lpc17xx::SCB_BASE, SCB_)
}  // namespace cm3::board

namespace chip {

// The tables, one per kind of block.
inline constexpr reg_info SYSCON_REGISTERS[] = {LPC17XX_SYSCON_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info PINCON_REGISTERS[] = {LPC17XX_PINCON_REGISTERS(CHIP_REG_INFO, 0, )
                                                    LPC17XX_PINCON_MODE_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info GPIO_REGISTERS[] = {LPC17XX_GPIO0_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info UART_REGISTERS[] = {LPC17XX_UART_REGISTERS(CHIP_REG_INFO, 0, )
                                                  LPC17XX_UART_AUTOBAUD_REGISTERS(CHIP_REG_INFO, 0, )
                                                      LPC17XX_UART_IRDA_REGISTERS(CHIP_REG_INFO, 0, )};
// UART1 has the modem registers and no IrDA control.
inline constexpr reg_info UART1_REGISTERS[] = {LPC17XX_UART_REGISTERS(CHIP_REG_INFO, 0, )
                                                   LPC17XX_UART_AUTOBAUD_REGISTERS(CHIP_REG_INFO, 0, )
                                                       LPC17XX_UART1_MODEM_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info ADC_REGISTERS[] = {LPC17XX_ADC_REGISTERS(CHIP_REG_INFO, 0, )
                                                 LPC17XX_ADC_STATUS_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info SYSTICK_REGISTERS[] = {CM3_SYSTICK_REGISTERS(CHIP_REG_INFO, 0, )
                                                     CM3_SYSTICK_CALIB_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info NVIC_REGISTERS[] = {CM3_NVIC_REGISTERS(CHIP_REG_INFO, 0, )
                                                  CM3_NVIC_ACTIVE_REGISTERS(CHIP_REG_INFO, 0, )};
inline constexpr reg_info SCB_REGISTERS[] = {CM3_SCB_REGISTERS(CHIP_REG_INFO, 0, )
                                                 CM3_SCB_BOARD_REGISTERS(CHIP_REG_INFO, 0, )};

// The reset value of the row of that name; no such row is an error at compile time.
template <size_t N>
constexpr uint32_t reset_of(const reg_info (&rows)[N], const char* name) {
    for (const reg_info& r : rows) {
        size_t i = 0;
        while (r.name[i] != 0 && r.name[i] == name[i]) ++i;
        if (r.name[i] == name[i]) return r.reset;
    }
    throw "no such register";
}

struct block_info {
    const char* name;
    uint32_t base;
    uint32_t window;  // bytes of the bus the block answers
    const reg_info* registers;
    size_t count;
};

template <size_t N>
constexpr block_info block(const char* name, uint32_t base, uint32_t window, const reg_info (&rows)[N]) {
    return {name, base, window, rows, N};
}

// Every block of the board, by the name its model answers to.
inline constexpr block_info BLOCKS[] = {
    block("SYSCON", lpc17xx::LPC_SC_BASE, lpc17xx::LPC_APB_SLOT_SIZE, SYSCON_REGISTERS),
    block("PINCON", lpc17xx::LPC_PINCON_BASE, lpc17xx::LPC_APB_SLOT_SIZE, PINCON_REGISTERS),
    block("GPIO0", lpc17xx::LPC_GPIO_BASE, lpc17xx::LPC_GPIO_PORT_SIZE, GPIO_REGISTERS),
    block("UART0", lpc17xx::LPC_UART0_BASE, lpc17xx::LPC_APB_SLOT_SIZE, UART_REGISTERS),
    block("UART1", lpc17xx::LPC_UART1_BASE, lpc17xx::LPC_APB_SLOT_SIZE, UART1_REGISTERS),
    block("UART3", lpc17xx::LPC_UART3_BASE, lpc17xx::LPC_APB_SLOT_SIZE, UART_REGISTERS),
    block("ADC", lpc17xx::LPC_ADC_BASE, lpc17xx::LPC_APB_SLOT_SIZE, ADC_REGISTERS),
    block("SysTick", lpc17xx::SysTick_BASE, lpc17xx::SysTick_SIZE, SYSTICK_REGISTERS),
    block("NVIC", lpc17xx::NVIC_BASE, lpc17xx::NVIC_SIZE, NVIC_REGISTERS),
    block("SCB", lpc17xx::SCB_BASE, lpc17xx::SCB_SIZE, SCB_REGISTERS),
};

// Each row's registers lie inside the block's window.
constexpr bool rows_fit(const block_info& b) {
    for (size_t i = 0; i < b.count; ++i) {
        const reg_info& r = b.registers[i];
        if (r.count == 0 || r.offset + uint32_t{r.width} * r.count > b.window || r.offset % r.width != 0) return false;
    }
    return true;
}

constexpr bool all_rows_fit() {
    for (const block_info& b : BLOCKS)
        if (!rows_fit(b)) return false;
    return true;
}
static_assert(all_rows_fit());

// SysTick's window ends with CALIB.
static_assert(cm3::board::SYST_CALIB.address + sizeof(uint32_t) == lpc17xx::SysTick_BASE + lpc17xx::SysTick_SIZE);

}  // namespace chip
