// Port set-up: register sequence, divisors, power, and what it leaves alone.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"
#include "chip/lpc17xx_uart.h"
#include "uart.h"

namespace drivers_test {
namespace {

using namespace lpc17xx;

struct InitCase {
    uint32_t port;
    uint32_t base;
    uint32_t irq;
    chip::reg32<> pinsel;
    uint32_t pinsel_mask;
    uint32_t pinsel_value;
    chip::reg32<> pclksel;
    uint32_t pclk_shift;
    uint32_t pclk_field;
    uint32_t baud;
    uint8_t dlm;
    uint8_t dll;
};

void PrintTo(const InitCase& c, std::ostream* os) {
    *os << "port " << c.port << " field " << c.pclk_field << " " << c.baud << " baud";
}

class UartInit : public BoardTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(UartInit, WritesTheSetUpSequenceInOrder) {
    const InitCase c = GetParam();
    constexpr uint32_t pinsel_before = 0xFFFFFFFF;
    uint32_t pconp_before = 0;
    uint32_t result = 0;
    std::vector<sim::Access> log;
    run([&] {
        c.pinsel.write(pinsel_before);
        c.pclksel.write(c.pclk_field << c.pclk_shift);
        pconp_before = PCONP.read();
        record();
        result = UARTInit(c.port, c.baud);
        log = stop_recording();
    });
    EXPECT_EQ(result, 1u);

    const uint32_t cleared = pinsel_before & ~c.pinsel_mask;
    std::vector<Write> expected = {{c.pinsel.address, 4, cleared}, {c.pinsel.address, 4, cleared | c.pinsel_value}};
    if (c.port == 3) expected.push_back({PCONP.address, 4, pconp_before | PCONP_PCUART3});
    const uart_block u = make_uart_block(c.base);
    expected.insert(expected.end(), {{u.LCR.address, 1, 0x83},
                                     {u.DLM.address, 1, c.dlm},
                                     {u.DLL.address, 1, c.dll},
                                     {u.LCR.address, 1, 0x03},
                                     {u.FCR.address, 1, 0x07},
                                     {cm3::NVIC_ISER(0).address, 4, 1u << c.irq},
                                     {u.IER.address, 4, 0x07}});
    EXPECT_EQ(as_writes(log), expected);
    EXPECT_EQ(at(log, c.pclksel.address).size(), 1u) << "the clock field is read once";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UartInit,
    ::testing::Values(
        InitCase{3, LPC_UART3_BASE, 8, PINSEL0, 0x0F, 0x0A, PCLKSEL1, 18, 0, 9600, 0, 162},
        InitCase{0, LPC_UART0_BASE, 5, PINSEL0, 0xF0, 0x50, PCLKSEL0, 6, 0, 57600, 0, 27},
        InitCase{1, LPC_UART1_BASE, 6, PINSEL4, 0x0F, 0x0A, PCLKSEL0, 8, 0, 9600, 0, 162},
        InitCase{3, LPC_UART3_BASE, 8, PINSEL0, 0x0F, 0x0A, PCLKSEL1, 18, 1, 9600, 2, 139},
        InitCase{0, LPC_UART0_BASE, 5, PINSEL0, 0xF0, 0x50, PCLKSEL0, 6, 2, 9600, 1, 69},
        InitCase{1, LPC_UART1_BASE, 6, PINSEL4, 0x0F, 0x0A, PCLKSEL0, 8, 3, 9600, 0, 81}));

class UartInitRefused : public BoardTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UartInitRefused, ReturnsZeroAndTouchesNothing) {
    uint32_t result = 1;
    std::vector<sim::Access> log;
    run([&] {
        record();
        result = UARTInit(GetParam(), 9600);
        log = stop_recording();
    });
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(Ports, UartInitRefused, ::testing::Values(2u, 4u, 0xFFFFFFFFu));

TEST_F(UartInit, ZeroBaudRateIsRefusedWithoutTouchingTheChip) {
    uint32_t result = 1;
    std::vector<sim::Access> log;
    run([&] {
        record();
        result = UARTInit(3, 0);
        log = stop_recording();
    });
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(UartInit, RunsTheLineAtTheDivisorRate) {
    run([] {
        UARTInit(3, 9600);
        UARTInit(0, 57600);
    });
    EXPECT_EQ(board.peripherals().uart(3).divisor(), 162u);
    EXPECT_NEAR(board.peripherals().uart(3).baud(), 9645.06, 0.01);
    EXPECT_NEAR(board.peripherals().uart(0).baud(), 57870.37, 0.01);
}

TEST_F(UartInit, AgainKeepsTheSoftwareState) {
    run([] {
        UARTInit(3, 9600);
        UART3Buffer[0] = 'x';
        UART3Buffer[BUFSIZE - 1] = 'y';
        UART3Count = 7;
        UART3Status = 0x8E;
        UART3TxEmpty = 0;
        UARTInit(3, 9600);
    });
    EXPECT_EQ(UART3Buffer[0], 'x');
    EXPECT_EQ(UART3Buffer[BUFSIZE - 1], 'y');
    EXPECT_EQ(UART3Count, 7u);
    EXPECT_EQ(UART3Status, 0x8Eu);
    EXPECT_EQ(UART3TxEmpty, 0);
}

}  // namespace
}  // namespace drivers_test
