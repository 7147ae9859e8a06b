// Blocking transmission: bytes on the wire, pacing by THRE, the flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "chip/lpc17xx_uart.h"
#include "uart.h"

namespace {
// A spare device interrupt that holds the core for a while, as a long
// handler or a task switch would.
constexpr uint64_t kPreemptNs = 2'000'000;
}  // namespace

extern "C" void TIMER0_IRQHandler() {
    sim::Board& board = sim::Board::current();
    board.cpu().set_irq_line(lpc17xx::TIMER0_IRQn, false);
    drivers_test::firmware_wait_ns(board, kPreemptNs);
}

namespace drivers_test {
namespace {

using namespace lpc17xx;

struct Received {
    uint8_t byte;
    sim::Cycles time;
};

class WirePeer : public sim::SerialPeer {
public:
    explicit WirePeer(sim::Engine& engine) : engine_(engine) {}
    void receive_from_chip(uint8_t byte, double baud) override {
        got.push_back({byte, engine_.now()});
        last_baud = baud;
    }
    std::string text() const {
        std::string s;
        for (const Received& r : got) s.push_back(static_cast<char>(r.byte));
        return s;
    }
    std::vector<Received> got;
    double last_baud = 0;

private:
    sim::Engine& engine_;
};

class UartSend : public BoardTest {
protected:
    UartSend() : peer(board.engine()) {
        board.peripherals().uart(3).attach(&peer);
        thr_trace = board.hub().subscribe([this](const sim::trace::UartByte& e) {
            if (e.tx && e.port == 3) thr_writes.push_back(board.engine().now());
        });
    }
    void send(const std::string& bytes) {
        UARTSend(3, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    }
    void drain() {
        while ((UART3.LSR.read() & LSR_TEMT) == 0) chip::busy_wait_hint();
    }
    WirePeer peer;
    std::vector<sim::Cycles> thr_writes;
    sim::trace::Subscription thr_trace;
};

class UartSendMask : public UartSend, public ::testing::WithParamInterface<uint32_t> {};

// The console's interrupt at priority 0 keeps pacing the sender while the
// kernel's mask is raised.
TEST_P(UartSendMask, SendsEveryByteInOrderOneAtATime) {
    const std::string bytes("A\0\xFFz\r\n", 6);
    run([&] {
        UARTInit(3, 9600);
        __set_BASEPRI(GetParam());
        send(bytes);
        drain();
        __set_BASEPRI(0);
    });
    EXPECT_EQ(peer.text(), bytes);
    EXPECT_NEAR(peer.last_baud, 9645.06, 0.01);
    ASSERT_EQ(thr_writes.size(), bytes.size());
    // Each byte is handed over only once the one before has left the FIFO.
    for (size_t k = 2; k < thr_writes.size(); ++k) {
        size_t done = 0;
        while (done < peer.got.size() && peer.got[done].time <= thr_writes[k]) ++done;
        EXPECT_GE(done, k - 1) << "byte " << k;
    }
    // One character of 10 bits per byte at 9645 baud.
    const sim::Cycles char_cycles = board.engine().cycles_for_ns(1'036'800);
    for (size_t k = 1; k < peer.got.size(); ++k) EXPECT_GE(peer.got[k].time - peer.got[k - 1].time, char_cycles - 100);
}

INSTANTIATE_TEST_SUITE_P(Masks, UartSendMask, ::testing::Values(0u, 0x28u));

TEST_F(UartSend, FirstByteAfterResetGoesOutWithoutWaiting) {
    sim::Cycles called = 0;
    run([&] {
        UARTInit(3, 9600);
        called = board.engine().now();
        send("x");
    });
    ASSERT_EQ(thr_writes.size(), 1u);
    EXPECT_LT(thr_writes[0] - called, 64u);
}

TEST_F(UartSend, LeavesTheFlagClearUntilTheTransmitterConfirms) {
    uint8_t right_after = 1;
    run([&] {
        UARTInit(3, 9600);
        send("x");
        right_after = UART3TxEmpty;
        drain();
    });
    EXPECT_EQ(right_after, 0);
    EXPECT_EQ(UART3TxEmpty, 1);
}

// The sender is held off right after it hands a byte over, for longer than
// the byte takes: the confirmation that comes meanwhile must not be lost.
TEST_F(UartSend, ConfirmationDuringAPreemptionAfterTheHandOverIsKept) {
    sim::Timer preempt(board.engine(), [this] { board.cpu().set_irq_line(TIMER0_IRQn, true); });
    const auto trace = board.hub().subscribe([&](const sim::trace::UartByte& e) {
        // Due at the interrupt point that ends the first THR write.
        if (e.tx && thr_writes.size() == 1) preempt.at(board.engine().now() + 1);
    });
    uint8_t flag_after_preemption = 0;
    run([&] {
        UARTInit(3, 9600);
        NVIC_EnableIRQ(TIMER0_IRQn);
        wait_ns(2 * 1'036'800);  // the set-up's own THRE has come and gone
        send("a");
        flag_after_preemption = UART3TxEmpty;
        send("b");
        drain();
    });
    EXPECT_EQ(flag_after_preemption, 1);
    EXPECT_EQ(peer.text(), "ab");
}

struct NothingCase {
    uint32_t port;
    uint32_t length;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << "port " << c.port << " length " << c.length; }

class UartSendNothing : public UartSend, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(UartSendNothing, TouchesNeitherFlagNorPort) {
    std::vector<sim::Access> log;
    run([&] {
        UARTInit(3, 9600);
        UART3TxEmpty = 0;
        record();
        UARTSend(GetParam().port, reinterpret_cast<const uint8_t*>("abc"), GetParam().length);
        log = stop_recording();
    });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(UART3TxEmpty, 0);
    EXPECT_TRUE(peer.got.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UartSendNothing,
                         ::testing::Values(NothingCase{3, 0}, NothingCase{2, 3}, NothingCase{7, 3}));

}  // namespace
}  // namespace drivers_test
