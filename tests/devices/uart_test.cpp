#include <gtest/gtest.h>

#include <vector>

#include "chip/lpc17xx_pincon.h"
#include "chip/lpc17xx_syscon.h"
#include "chip/lpc17xx_uart.h"
#include "fixture.h"

namespace {

using namespace lpc17xx;
using devtest::now_ns;
using devtest::run;
using devtest::wait_ns;

constexpr std::uint32_t kIirNone = 0xC1, kIirRls = 0xC6, kIirRda = 0xC4, kIirCti = 0xCC, kIirThre = 0xC2;
constexpr double kWorldBaud = 57600;

// What the UART driver does for UART0, with a chosen divisor, FCR and IER.
void setup_uart0(std::uint16_t divisor, std::uint8_t fcr, std::uint32_t ier) {
    PINSEL0.write((PINSEL0.read() & ~0xF0u) | 0x50u);
    UART0.LCR.write(0x83);
    UART0.DLM.write(static_cast<std::uint8_t>(divisor >> 8));
    UART0.DLL.write(static_cast<std::uint8_t>(divisor));
    UART0.LCR.write(0x03);
    UART0.FCR.write(fcr);
    UART0.IER.write(ier);
}

std::uint64_t world_frame_ns(double baud) { return static_cast<std::uint64_t>(10e9 / baud + 0.5); }

void send(const std::vector<std::uint8_t>& bytes, double baud = kWorldBaud) {
    for (std::uint8_t b : bytes) devtest::board().peripherals().uart(0).send_to_chip(b, baud);
}

// Runs on a fresh board: SystemInit and then fn, all as firmware.
void on_board(sim::Board& b, const std::function<void()>& fn) {
    run(b, [&] {
        SystemInit();
        fn();
    });
}

struct RateCase {
    const char* name;
    std::uint32_t pclksel0;
    std::uint16_t divisor;
    std::uint32_t fdr;
    std::uint8_t lcr;
    double baud;
    std::uint64_t char_ns;
    std::uint8_t on_line;  // what the world receives of 'U'
};

class UartRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(UartRate, CharacterTimeFollowsDivisorAndFrame) {
    sim::Board b;
    devtest::Capture peer;
    b.peripherals().uart(0).attach(&peer);
    std::uint64_t written = 0;
    const RateCase c = GetParam();
    on_board(b, [&] {
        PCLKSEL0.write(c.pclksel0);
        setup_uart0(c.divisor, 0x07, 0);
        UART0.FDR.write(c.fdr);
        UART0.LCR.write(c.lcr);
        written = now_ns();
        UART0.THR.write('U');
        while ((UART0.LSR.read() & UART_LSR_TEMT) == 0) chip::busy_wait_hint();
    });
    EXPECT_NEAR(b.peripherals().uart(0).baud(), c.baud, 0.01);
    ASSERT_EQ(peer.got.size(), 1u);
    EXPECT_EQ(peer.got[0].byte, c.on_line);
    EXPECT_NEAR(peer.got[0].baud, c.baud, 0.01);
    EXPECT_EQ(peer.got[0].t_ns - written, c.char_ns);
}

// 25 MHz peripheral clock unless PCLKSEL0 says otherwise; 1.5 stop bits for 5-bit words.
INSTANTIATE_TEST_SUITE_P(
    Formats, UartRate,
    ::testing::Values(RateCase{"console_162_8N1", 0x00, 162, 0x10, 0x03, 9645.06, 1'036'800, 'U'},
                      RateCase{"wifly_27_8N1", 0x00, 27, 0x10, 0x03, 57870.37, 172'800, 'U'},
                      RateCase{"full_pclk_651", 0x40, 651, 0x10, 0x03, 9600.61, 1'041'600, 'U'},
                      RateCase{"fractional_1_over_2", 0x00, 27, 0x21, 0x03, 38580.25, 259'200, 'U'},
                      RateCase{"two_stop_bits", 0x00, 162, 0x10, 0x07, 9645.06, 1'140'480, 'U'},
                      RateCase{"seven_even", 0x00, 162, 0x10, 0x1A, 9645.06, 1'036'800, 'U'},
                      RateCase{"five_bits", 0x00, 162, 0x10, 0x04, 9645.06, 777'600, 'U' & 0x1F}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Uart, ThreComesOneCharacterAfterEachThrWrite) {
    sim::Board b;
    devtest::Capture peer;
    b.peripherals().uart(0).attach(&peer);
    std::vector<std::uint64_t> thre_at;
    std::vector<std::uint64_t> written_at;
    volatile bool tx_empty = false;
    devtest::on_uart0_irq = [&] {
        if ((UART0.IIR.read() & 0x0F) == (UART_IIR_ID_THRE << UART_IIR_ID_SHIFT)) {
            thre_at.push_back(now_ns());
            tx_empty = true;
        }
    };
    on_board(b, [&] {
        setup_uart0(162, 0x07, UART_IER_THRE);
        NVIC_EnableIRQ(UART0_IRQn);
        while (!tx_empty) chip::busy_wait_hint();  // enabling THRE with THR empty
        thre_at.clear();
        for (std::uint8_t c : {'a', 'b', 'c'}) {
            tx_empty = false;
            written_at.push_back(now_ns());
            UART0.THR.write(c);
            while (!tx_empty) chip::busy_wait_hint();
        }
        while ((UART0.LSR.read() & UART_LSR_TEMT) == 0) chip::busy_wait_hint();
    });
    devtest::on_uart0_irq = nullptr;
    const std::uint64_t ch = 1'036'800, bit = ch / 10;
    ASSERT_EQ(thre_at.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(thre_at[i] - written_at[i], ch - bit - 100) << i;
        EXPECT_LE(thre_at[i] - written_at[i], ch + 100) << i;
    }
    ASSERT_EQ(peer.got.size(), 3u);
    EXPECT_EQ(peer.got[2].t_ns - peer.got[1].t_ns, ch);  // back to back on the line
}

TEST(Uart, ThreIsNotHeldBackOnceThrHeldTwoCharacters) {
    sim::Board b;
    devtest::Capture peer;
    b.peripherals().uart(0).attach(&peer);
    std::uint64_t written_at = 0, thre_at = 0;
    devtest::on_uart0_irq = [&] {
        if ((UART0.IIR.read() & 0x0F) == (UART_IIR_ID_THRE << UART_IIR_ID_SHIFT)) thre_at = now_ns();
    };
    on_board(b, [&] {
        setup_uart0(162, 0x07, 0);
        written_at = now_ns();
        for (std::uint8_t c : {'a', 'b', 'c'}) UART0.THR.write(c);
        UART0.IER.write(UART_IER_THRE);
        NVIC_EnableIRQ(UART0_IRQn);
        while (thre_at == 0) chip::busy_wait_hint();
    });
    devtest::on_uart0_irq = nullptr;
    // THR empties when 'c' moves to the shift register, two characters after 'a' started.
    const std::uint64_t ch = 1'036'800;
    EXPECT_GE(thre_at - written_at, 2 * ch);
    EXPECT_LE(thre_at - written_at, 2 * ch + 200);
}

struct TriggerCase {
    std::uint8_t fcr;
    unsigned level;
};

class UartTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(UartTrigger, ReceiveDataAvailableAtTheTriggerLevel) {
    sim::Board b;
    std::uint32_t below = 0, at = 0;
    std::vector<std::uint8_t> read_back;
    const unsigned level = GetParam().level;
    on_board(b, [&] {
        setup_uart0(27, GetParam().fcr, UART_IER_RBR);
        std::vector<std::uint8_t> data;
        for (unsigned i = 0; i < level; ++i) data.push_back(static_cast<std::uint8_t>(0x30 + i));
        send({data.begin(), data.end() - 1});
        wait_ns((level - 1) * world_frame_ns(kWorldBaud) + 1000);
        below = UART0.IIR.read();
        send({data.back()});
        wait_ns(world_frame_ns(kWorldBaud) + 1000);
        at = UART0.IIR.read();
        while (UART0.LSR.read() & UART_LSR_RDR) read_back.push_back(UART0.RBR.read());
    });
    EXPECT_EQ(below, kIirNone);
    EXPECT_EQ(at, kIirRda);
    ASSERT_EQ(read_back.size(), level);
    for (unsigned i = 0; i < level; ++i) EXPECT_EQ(read_back[i], 0x30 + i);
}

INSTANTIATE_TEST_SUITE_P(Levels, UartTrigger,
                         ::testing::Values(TriggerCase{0x07, 1}, TriggerCase{0x47, 4}, TriggerCase{0x87, 8},
                                           TriggerCase{0xC7, 14}));

TEST(Uart, CharacterTimeoutAfterFourQuietCharacters) {
    sim::Board b;
    std::uint32_t early = 0, late = 0, after_read = 0;
    on_board(b, [&] {
        setup_uart0(27, 0x47, UART_IER_RBR);
        send({1, 2});
        const std::uint64_t ch = 172'800;
        wait_ns(2 * world_frame_ns(kWorldBaud) + 3 * ch);
        early = UART0.IIR.read();
        wait_ns(ch + ch / 2);
        late = UART0.IIR.read();
        (void)UART0.RBR.read();
        after_read = UART0.IIR.read();
    });
    EXPECT_EQ(early, kIirNone);
    EXPECT_EQ(late, kIirCti);
    EXPECT_EQ(after_read, kIirNone);
}

TEST(Uart, OverrunLosesTheByteThatFindsTheFifoFull) {
    sim::Board b;
    std::uint32_t lsr_first = 0, lsr_second = 0, iir = 0;
    std::vector<std::uint8_t> got;
    on_board(b, [&] {
        setup_uart0(27, 0x07, UART_IER_RLS);
        std::vector<std::uint8_t> data;
        for (unsigned i = 0; i <= UART_FIFO_DEPTH; ++i) data.push_back(static_cast<std::uint8_t>(i));
        send(data);
        wait_ns(data.size() * world_frame_ns(kWorldBaud) + 1000);
        iir = UART0.IIR.read();
        lsr_first = UART0.LSR.read();
        lsr_second = UART0.LSR.read();
        while (UART0.LSR.read() & UART_LSR_RDR) got.push_back(UART0.RBR.read());
    });
    EXPECT_EQ(iir, kIirRls);
    EXPECT_EQ(lsr_first, UART_LSR_RDR | UART_LSR_OE | UART_LSR_THRE | UART_LSR_TEMT);
    EXPECT_EQ(lsr_second, UART_LSR_RDR | UART_LSR_THRE | UART_LSR_TEMT);  // reading LSR cleared OE
    ASSERT_EQ(got.size(), UART_FIFO_DEPTH);
    for (unsigned i = 0; i < UART_FIFO_DEPTH; ++i) EXPECT_EQ(got[i], i);
}

TEST(Uart, IirReportsLineStatusThenDataThenThre) {
    sim::Board b;
    std::vector<std::uint32_t> iir;
    on_board(b, [&] {
        setup_uart0(27, 0x07, UART_IER_RBR | UART_IER_THRE | UART_IER_RLS);
        std::vector<std::uint8_t> data(UART_FIFO_DEPTH + 1, 0x55);
        send(data);
        wait_ns(data.size() * world_frame_ns(kWorldBaud) + 1000);
        iir.push_back(UART0.IIR.read());
        (void)UART0.LSR.read();
        iir.push_back(UART0.IIR.read());
        while (UART0.LSR.read() & UART_LSR_RDR) (void)UART0.RBR.read();
        iir.push_back(UART0.IIR.read());
        iir.push_back(UART0.IIR.read());  // the THRE identification was cleared by reading it
    });
    EXPECT_EQ(iir, (std::vector<std::uint32_t>{kIirRls, kIirRda, kIirThre, kIirNone}));
}

struct MismatchCase {
    const char* name;
    double baud;
    bool framing_error;
};

class UartMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(UartMismatch, ARateBeyondTheToleranceGivesAFramingError) {
    sim::Board b;
    std::uint32_t lsr = 0;
    std::uint8_t byte = 0;
    on_board(b, [&] {
        setup_uart0(27, 0x07, 0);
        send({0x41}, GetParam().baud);
        wait_ns(world_frame_ns(GetParam().baud) + 1000);
        lsr = UART0.LSR.read();
        byte = UART0.RBR.read();
    });
    EXPECT_EQ((lsr & UART_LSR_FE) != 0, GetParam().framing_error) << std::hex << lsr;
    EXPECT_TRUE(lsr & UART_LSR_RDR);
    if (!GetParam().framing_error) {
        EXPECT_EQ(byte, 0x41);
    }
    if (GetParam().baud < 20000) {
        EXPECT_NE(byte, 0x41);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, UartMismatch,
                         ::testing::Values(MismatchCase{"nominal", 57600, false},
                                           MismatchCase{"within_3_percent", 56500, false},
                                           MismatchCase{"beyond_3_percent", 55500, true},
                                           MismatchCase{"far_off", 9600, true}),
                         [](const auto& p) { return std::string(p.param.name); });

struct EdgeCase {
    const char* name;
    double ratio;  // the sender's rate over the UART's own
    bool framing_error;
};

class UartRateEdge : public ::testing::TestWithParam<EdgeCase> {};

// Every byte at the edges of the tolerance, on both sides of the UART's own
// rate. Each sample point still falls in its own bit, so the data arrive as
// sent; beyond the tolerance each character carries a framing error.
TEST_P(UartRateEdge, EveryByteAtTheEdgeOfTheTolerance) {
    sim::Board b;
    std::vector<std::uint8_t> got;
    std::vector<std::uint32_t> lsr;
    on_board(b, [&] {
        setup_uart0(27, 0x07, 0);
        const double baud = devtest::board().peripherals().uart(0).baud() * GetParam().ratio;
        for (int v = 0; v < 256; ++v) {
            send({static_cast<std::uint8_t>(v)}, baud);
            wait_ns(world_frame_ns(baud) + 1000);
            lsr.push_back(UART0.LSR.read());
            got.push_back(UART0.RBR.read());
        }
    });
    ASSERT_EQ(got.size(), 256u);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(got[v], v);
        EXPECT_EQ((lsr[v] & UART_LSR_FE) != 0, GetParam().framing_error) << v;
        EXPECT_EQ(lsr[v] & (UART_LSR_PE | UART_LSR_BI | UART_LSR_OE), 0u) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, UartRateEdge,
                         ::testing::Values(EdgeCase{"slower_within", 0.971, false}, EdgeCase{"faster_within", 1.029, false},
                                           EdgeCase{"slower_beyond", 0.969, true}, EdgeCase{"faster_beyond", 1.031, true}),
                         [](const auto& p) { return std::string(p.param.name); });

struct ParityCase {
    std::uint8_t sent;
    bool parity_error;
};

class UartParity : public ::testing::TestWithParam<ParityCase> {};

// At 7E1 the eighth data bit of the world's 8N1 frame is taken as the parity bit.
TEST_P(UartParity, ParityBitIsChecked) {
    sim::Board b;
    std::uint32_t lsr = 0;
    std::uint8_t byte = 0;
    on_board(b, [&] {
        setup_uart0(27, 0x07, 0);
        UART0.LCR.write(0x1A);
        send({GetParam().sent});
        wait_ns(world_frame_ns(kWorldBaud) + 1000);
        lsr = UART0.LSR.read();
        byte = UART0.RBR.read();
    });
    EXPECT_EQ((lsr & UART_LSR_PE) != 0, GetParam().parity_error);
    EXPECT_EQ((lsr & UART_LSR_RXFE) != 0, GetParam().parity_error);
    EXPECT_EQ(byte, GetParam().sent & 0x7F);
}

INSTANTIATE_TEST_SUITE_P(Bytes, UartParity, ::testing::Values(ParityCase{0x41, false}, ParityCase{0xC1, true}));

struct LineCase {
    const char* name;
    bool route;
    bool power;
};

class UartLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(UartLine, CarriesBytesOnlyWhenRoutedAndPowered) {
    sim::Board b;
    devtest::Capture peer;
    b.peripherals().uart(0).attach(&peer);
    std::uint32_t lsr = 0;
    on_board(b, [&] {
        setup_uart0(27, 0x07, 0);
        if (!GetParam().route) PINSEL0.write(PINSEL0.read() & ~0xF0u);
        if (!GetParam().power) PCONP.write(PCONP.read() & ~PCONP_PCUART0);
        UART0.THR.write('x');
        send({'y'});
        wait_ns(2 * world_frame_ns(kWorldBaud));
        lsr = UART0.LSR.read();
    });
    const bool carries = GetParam().route && GetParam().power;
    EXPECT_EQ(peer.got.size(), carries ? 1u : 0u);
    EXPECT_EQ((lsr & UART_LSR_RDR) != 0, carries);
    if (!GetParam().power) {
        EXPECT_EQ(lsr, 0u);  // an unpowered UART reads 0
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UartLine,
                         ::testing::Values(LineCase{"routed_powered", true, true},
                                           LineCase{"unrouted", false, true},
                                           LineCase{"unpowered", true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct PortCase {
    int port;
    const uart_block* regs;
    chip::reg32<> pinsel;
    std::uint32_t pinsel_bits;
    std::uint32_t pconp_bit;  // 0 when powered after reset
};

class UartPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(UartPorts, EachPortCarriesBytesOnItsOwnPins) {
    sim::Board b;
    devtest::Capture peer;
    const PortCase c = GetParam();
    auto& line = b.peripherals().uart(c.port);
    line.attach(&peer);
    std::uint32_t rbr = 0;
    on_board(b, [&] {
        c.pinsel.set(c.pinsel_bits);
        if (c.pconp_bit != 0) PCONP.set(c.pconp_bit);
        c.regs->LCR.write(0x83);
        c.regs->DLL.write(27);
        c.regs->LCR.write(0x03);
        c.regs->FCR.write(0x07);
        c.regs->THR.write('p');
        line.send_to_chip('q', kWorldBaud);
        wait_ns(2 * world_frame_ns(kWorldBaud));
        rbr = c.regs->RBR.read();
    });
    ASSERT_EQ(peer.got.size(), 1u);
    EXPECT_EQ(peer.got[0].byte, 'p');
    EXPECT_EQ(rbr, 'q');
}

INSTANTIATE_TEST_SUITE_P(Ports, UartPorts,
                         ::testing::Values(PortCase{0, &UART0, PINSEL0, 0x50, 0}, PortCase{1, &UART1, PINSEL4, 0x0A, 0},
                                           PortCase{3, &UART3, PINSEL0, 0x0A, PCONP_PCUART3}),
                         [](const auto& p) { return "uart" + std::to_string(p.param.port); });

TEST(Uart, TraceSeesTransmitAtThrWriteAndReceiveWhenReadable) {
    sim::Board b;
    struct Seen {
        int port;
        bool tx;
        std::uint8_t byte;
        sim::Cycles time;
    };
    std::vector<Seen> events;
    const auto trace = b.hub().subscribe(
        [&](const sim::trace::UartByte& e) { events.push_back({e.port, e.tx, e.byte, b.engine().now()}); });
    sim::Cycles written = 0, sent = 0;
    on_board(b, [&] {
        setup_uart0(27, 0x07, 0);
        written = b.engine().now();
        UART0.THR.write('T');
        sent = b.engine().now();
        send({'R'});
        wait_ns(2 * world_frame_ns(kWorldBaud));
    });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].port, 0);
    EXPECT_TRUE(events[0].tx);
    EXPECT_EQ(events[0].byte, 'T');
    EXPECT_EQ(events[0].time, written);
    EXPECT_FALSE(events[1].tx);
    EXPECT_EQ(events[1].byte, 'R');
    EXPECT_EQ(events[1].time - sent, sim::SerialLine::frame_cycles(b.engine(), kWorldBaud));
}

TEST(Uart, InterruptLineFollowsPower) {
    sim::Board b;
    std::vector<bool> line;
    on_board(b, [&] {
        auto& u = sim::Board::current().peripherals().uart(0);
        setup_uart0(27, 0x07, UART_IER_RBR);
        send({'z'});
        wait_ns(2 * world_frame_ns(kWorldBaud));
        line.push_back(u.irq_asserted());
        PCONP.clear(PCONP_PCUART0);
        line.push_back(u.irq_asserted());
        PCONP.set(PCONP_PCUART0);
        line.push_back(u.irq_asserted());
    });
    EXPECT_EQ(line, (std::vector<bool>{true, false, true}));
}

}  // namespace
