// The UART interrupt handler, one entry per case: the port's state is set up
// from the world side, then the handler runs once as the core would run it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board_fixture.h"
#include "chip/lpc17xx_uart.h"
#include "uart.h"

namespace drivers_test {
namespace {

using namespace lpc17xx;

constexpr double kLinkBaud = 57600;
constexpr uint64_t kCharNs = 175'000;  // one character at 57600 baud, rounded up

void send(sim::Board& board, const std::string& bytes, double baud = kLinkBaud) {
    for (char ch : bytes) board.peripherals().uart(0).send_to_chip(static_cast<uint8_t>(ch), baud);
}

struct HandlerCase {
    const char* name;
    std::function<void(sim::Board&)> prepare;
    uint32_t count_before;
    uint32_t status_before;
    uint8_t tx_before;
    uint32_t count_after;
    uint32_t status_after;
    uint8_t tx_after;
    int stored_at;  // index of the stored byte 'A', or -1
    std::vector<uint32_t> offsets;  // register accesses of the handler, in order
};

void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

class UartHandler : public BoardTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(UartHandler, TakesOneStepPerInterrupt) {
    const HandlerCase& c = GetParam();
    std::vector<sim::Access> log;
    run([&] {
        UARTInit(0, 57600);
        NVIC_DisableIRQ(UART0_IRQn);
        c.prepare(board);
        UART0Count = c.count_before;
        UART0Status = c.status_before;
        UART0TxEmpty = c.tx_before;
        record();
        UART0_IRQHandler();
        log = stop_recording();
    });
    EXPECT_EQ(UART0Count, c.count_after);
    EXPECT_EQ(UART0Status, c.status_after);
    EXPECT_EQ(UART0TxEmpty, c.tx_after);
    for (uint32_t i = 0; i < BUFSIZE; ++i) {
        ASSERT_EQ(UART0Buffer[i], static_cast<int>(i) == c.stored_at ? 'A' : 0) << "index " << i;
    }
    std::vector<uint32_t> offsets;
    for (const sim::Access& a : log) {
        EXPECT_FALSE(a.write);
        offsets.push_back(a.address - LPC_UART0_BASE);
    }
    EXPECT_EQ(offsets, c.offsets);
    const uint32_t IIR_reads = static_cast<uint32_t>(at(log, UART0.IIR.address).size());
    EXPECT_EQ(IIR_reads, 1u);
    EXPECT_EQ(at(log, UART0.IIR.address).front().width, 4u);
}

constexpr uint32_t kIIR = UART0.IIR.address - LPC_UART0_BASE;
constexpr uint32_t kLSR = UART0.LSR.address - LPC_UART0_BASE;
constexpr uint32_t kRBR = UART0.RBR.address - LPC_UART0_BASE;

INSTANTIATE_TEST_SUITE_P(
    Cases, UartHandler,
    ::testing::Values(
        HandlerCase{"data_available",
                    [](sim::Board& b) { send(b, "A"); firmware_wait_ns(b, 2 * kCharNs); },
                    3, 0, 1, 4, 0, 1, 3, {kIIR, kRBR}},
        HandlerCase{"data_available_wraps_at_512",
                    [](sim::Board& b) { send(b, "A"); firmware_wait_ns(b, 2 * kCharNs); },
                    BUFSIZE - 1, 0, 1, 0, 0, 1, BUFSIZE - 1, {kIIR, kRBR}},
        HandlerCase{"framing_error_drops_the_byte",
                    [](sim::Board& b) { send(b, "A", 9600); firmware_wait_ns(b, 12 * kCharNs); },
                    5, 0x100, 1, 5, LSR_RDR | LSR_FE | LSR_RXFE | LSR_THRE | LSR_TEMT, 1, -1, {kIIR, kLSR, kRBR}},
        HandlerCase{"overrun_drops_one_byte",
                    [](sim::Board& b) { send(b, std::string(17, 'B')); firmware_wait_ns(b, 18 * kCharNs); },
                    5, 0, 1, 5, LSR_RDR | LSR_OE | LSR_THRE | LSR_TEMT, 1, -1, {kIIR, kLSR, kRBR}},
        HandlerCase{"character_time_out_sets_bit_8",
                    [](sim::Board& b) {
                        UART0.FCR.write(UART_FCR_FIFO_EN | (2u << UART_FCR_TRIGGER_SHIFT));
                        send(b, "A");
                        firmware_wait_ns(b, 8 * kCharNs);
                    },
                    5, LSR_FE, 1, 5, LSR_FE | UART_STATUS_CTI, 1, -1, {kIIR}},
        HandlerCase{"transmit_holding_register_empty",
                    [](sim::Board& b) { firmware_wait_ns(b, 2 * kCharNs); },
                    0, 0, 0, 0, 0, 1, -1, {kIIR, kLSR}},
        HandlerCase{"nothing_pending",
                    [](sim::Board& b) {
                        UART0.IER.write(IER_RBR | IER_RLS);
                        firmware_wait_ns(b, 2 * kCharNs);
                    },
                    0, 0, 0, 0, 0, 0, -1, {kIIR}}),
    [](const ::testing::TestParamInfo<HandlerCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace drivers_test

namespace drivers_test {
namespace {

class UartReception : public BoardTest {};

TEST_F(UartReception, CountWrapsAfter512BytesAndByte513LandsAtTheStart) {
    std::string bytes;
    for (uint32_t i = 0; i < BUFSIZE; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    uint32_t count_after_512 = 1;
    run([&] {
        UARTInit(0, 57600);
        send(board, bytes);
        wait_ns((BUFSIZE + 2) * kCharNs);
        count_after_512 = UART0Count;
        send(board, "Z");
        wait_ns(2 * kCharNs);
    });
    EXPECT_EQ(count_after_512, 0u);
    EXPECT_EQ(UART0Count, 1u);
    EXPECT_EQ(UART0Buffer[0], 'Z');
    EXPECT_EQ(UART0Buffer[1], 'b');
    EXPECT_EQ(UART0Buffer[BUFSIZE - 1], static_cast<uint8_t>(bytes.back()));
}

}  // namespace
}  // namespace drivers_test

namespace drivers_test {
namespace {

// Reports fixed IIR and LSR values and the byte 'A': two handler cases the
// UART itself never produces (its line status always shows the error that
// raised it, and THRE is identified only while THR is empty).
class ReportedStatus : public sim::Device {
public:
    ReportedStatus(uint8_t iir, uint8_t lsr) : iir_(iir), lsr_(lsr) {}
    std::string name() const override { return "UART0 stand-in"; }
    sim::AccessStatus read(uint32_t offset, unsigned, uint32_t& value) override {
        value = offset == kIIR ? iir_ : offset == kLSR ? lsr_ : offset == kRBR ? 'A' : 0;
        return sim::AccessStatus::ok;
    }
    sim::AccessStatus write(uint32_t, unsigned, uint32_t) override { return sim::AccessStatus::read_only; }

private:
    uint8_t iir_;
    uint8_t lsr_;
};

struct ReportedCase {
    const char* name;
    uint8_t iir_id;
    uint8_t lsr;
    uint8_t tx_before;
    uint32_t count_after;
    uint8_t tx_after;
    int stored_at;
    std::vector<uint32_t> offsets;
};

class UartHandlerReported : public BoardTest, public ::testing::WithParamInterface<ReportedCase> {};

TEST_P(UartHandlerReported, TakesTheDocumentedStep) {
    const ReportedCase& c = GetParam();
    ReportedStatus stand_in(static_cast<uint8_t>(c.iir_id << UART_IIR_ID_SHIFT), c.lsr);
    std::vector<sim::Access> log;
    run([&] {
        UARTInit(0, 57600);
        NVIC_DisableIRQ(UART0_IRQn);
        UART0Count = 3;
        UART0TxEmpty = c.tx_before;
        sim::Device& uart0 = board.bus().replace(LPC_UART0_BASE, stand_in);
        record();
        UART0_IRQHandler();
        log = stop_recording();
        board.bus().replace(LPC_UART0_BASE, uart0);
    });
    EXPECT_EQ(UART0Count, c.count_after);
    EXPECT_EQ(UART0TxEmpty, c.tx_after);
    EXPECT_EQ(UART0Status, 0u);
    for (uint32_t i = 0; i < BUFSIZE; ++i) ASSERT_EQ(UART0Buffer[i], static_cast<int>(i) == c.stored_at ? 'A' : 0);
    std::vector<uint32_t> offsets;
    for (const sim::Access& a : log) offsets.push_back(a.address - LPC_UART0_BASE);
    EXPECT_EQ(offsets, c.offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UartHandlerReported,
    ::testing::Values(ReportedCase{"line_status_without_error_stores_like_data", IIR_RLS, LSR_RDR | LSR_THRE, 1, 4, 1,
                                   3, {kIIR, kLSR, kRBR}},
                      ReportedCase{"line_status_without_error_or_data_returns", IIR_RLS, LSR_THRE, 1, 3, 1, -1,
                                   {kIIR, kLSR}},
                      ReportedCase{"thre_without_lsr_thre_clears_the_flag", IIR_THRE, 0, 1, 3, 0, -1, {kIIR, kLSR}}),
    [](const ::testing::TestParamInfo<ReportedCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace drivers_test
