// Text and number output on the wire, and the buffer helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SerOut.h"
#include "board_fixture.h"
#include "chip/lpc17xx_uart.h"
#include "sim/trace/recorders.h"
#include "sim/world/console.h"
#include "uart.h"

namespace drivers_test {
namespace {

struct OutputCase {
    const char* name;
    std::function<void()> write;
    std::string wire;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class SerOutWire : public BoardTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(SerOutWire, SendsExactlyTheseBytes) {
    sim::Console terminal(board.engine(), board.peripherals().uart(3), board.hub());
    sim::trace::ConsoleTranscript console(board.hub());
    run([&] {
        UARTInit(UART_OUTPUT_TERMINAL, UART_OUTPUT_BR);
        GetParam().write();
        while ((lpc17xx::UART3.LSR.read() & LSR_TEMT) == 0) chip::busy_wait_hint();
    });
    EXPECT_EQ(console.bytes(), GetParam().wire);
}

const std::string kLong(600, 'x');

INSTANTIATE_TEST_SUITE_P(
    Functions, SerOutWire,
    ::testing::Values(
        OutputCase{"text", [] { SerOut(3, "$$$"); }, "$$$"},
        OutputCase{"empty_line", [] { SerOutln(3, ""); }, "\r\n"},
        OutputCase{"line_with_utf8", [] { SerOutln(3, "a\xC3\xB1o"); }, "a\xC3\xB1o\r\n"},
        OutputCase{"number", [] { SerOutnmbr(3, "n=%d", 7); }, "n=7"},
        OutputCase{"number_line", [] { SerOutnmbrln(3, "%d", 65535); }, "65535\r\n"},
        OutputCase{"float_line", [] { SerOutnmbrfloatln(3, "T=%.2f C", 21.5f); }, "T=21.50 C\r\n"},
        OutputCase{"negative_float_line", [] { SerOutnmbrfloatln(3, "%.2f", -3.14159f); }, "-3.14\r\n"},
        OutputCase{"long_number_is_cut", [] { SerOutnmbr(3, kLong.c_str(), 1); }, std::string(499, 'x')},
        OutputCase{"long_line_is_cut_and_ended", [] { SerOutnmbrln(3, kLong.c_str(), 1); },
                   std::string(497, 'x') + "\r\n"},
        OutputCase{"long_float_line_is_cut_and_ended", [] { SerOutnmbrfloatln(3, (kLong + "%.2f").c_str(), 1.0f); },
                   std::string(497, 'x') + "\r\n"},
        OutputCase{"unsupported_port_sends_nothing", [] { SerOutln(2, "elsewhere"); }, ""}),
    [](const ::testing::TestParamInfo<OutputCase>& p) { return std::string(p.param.name); });

class Buffers : public BoardTest {};

TEST_F(Buffers, UARTClearZeroesPortZeroOnly) {
    uint32_t counts_after_others[2] = {};
    uint8_t byte_after_others = 0;
    run([&] {
        for (uint32_t i = 0; i < BUFSIZE; ++i) {
            UART0Buffer[i] = 0x55;
            UART1Buffer[i] = 0x66;
            UART3Buffer[i] = 0x77;
        }
        UART0Count = 9;
        UART3Count = 4;
        UARTClear(3);
        UARTClear(1);
        counts_after_others[0] = UART0Count;
        counts_after_others[1] = UART3Count;
        byte_after_others = UART0Buffer[0];
        UARTClear(0);
    });
    EXPECT_EQ(counts_after_others[0], 9u);
    EXPECT_EQ(counts_after_others[1], 4u);
    EXPECT_EQ(byte_after_others, 0x55);
    EXPECT_EQ(UART0Count, 0u);
    EXPECT_EQ(UART3Count, 4u);
    for (uint32_t i = 0; i < BUFSIZE; ++i) {
        ASSERT_EQ(UART0Buffer[i], 0) << i;
        ASSERT_EQ(UART1Buffer[i], 0x66) << i;
        ASSERT_EQ(UART3Buffer[i], 0x77) << i;
    }
}

TEST_F(Buffers, BufferClearWritesExactlyItsSize) {
    constexpr uint16_t kSizes[] = {0, 3, 8};
    char areas[3][8];
    for (auto& a : areas) std::string(sizeof a, 'k').copy(a, sizeof a);
    run([&] {
        for (int k = 0; k < 3; ++k) bufferClear(areas[k], kSizes[k]);
    });
    for (int k = 0; k < 3; ++k) {
        for (uint16_t i = 0; i < sizeof areas[k]; ++i) {
            EXPECT_EQ(areas[k][i], i < kSizes[k] ? 0 : 'k') << "size " << kSizes[k] << " at " << i;
        }
    }
}

}  // namespace
}  // namespace drivers_test
