// The console: its first line, lines before the kernel starts, number lines,
// and two tasks asking for it at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerOut.h"
#include "board_fixture.h"
#include "chip/lpc17xx_uart.h"
#include "kernel_board.h"
#include "sim/trace/recorders.h"
#include "sim/world/console.h"
#include "traceOut.h"
#include "uart.h"

namespace drivers_test {
namespace {

constexpr uint64_t kConsoleCharNs = 1'036'800;  // 10 bits at 9645 baud

void drain_console() {
    while ((lpc17xx::UART3.LSR.read() & LSR_TEMT) == 0) chip::busy_wait_hint();
}

class ConsoleBeforeKernel : public BoardTest {
protected:
    sim::Console terminal{board.engine(), board.peripherals().uart(3), board.hub()};
    sim::trace::ConsoleTranscript console{board.hub()};
};

TEST_F(ConsoleBeforeKernel, WritesWholeLinesWhileTheKernelMaskIsRaised) {
    uint32_t basepri = 0;
    uint64_t start_ns = 0;
    run([&] {
        start_ns = board.engine().now_ns();
        traceOutInit();
        basepri = __get_BASEPRI();
        traceOut("Arrancando");
        traceOutNmbr("n=%d", 65535);
        traceOutFloat("T=%.2f", 21.5f);
        drain_console();
    });
    EXPECT_NE(basepri, 0u) << "the kernel keeps its mask raised until the scheduler starts";
    EXPECT_EQ(console.bytes(), "Output Terminal Online\r\nArrancando\r\nn=65535\r\nT=21.50\r\n");
    ASSERT_EQ(console.lines().size(), 4u);
    // Back to back at the line rate: no retry pause anywhere.
    const uint64_t chars = console.bytes().size();
    EXPECT_LT(console.lines().back().t_ns - start_ns, chars * kConsoleCharNs);
}

TEST_F(ConsoleBeforeKernel, LinesStillComeOutWithoutAMutex) {
    run([] {
        UARTInit(UART_OUTPUT_TERMINAL, UART_OUTPUT_BR);
        traceOut("sin mutex");
        drain_console();
    });
    EXPECT_EQ(console.bytes(), "sin mutex\r\n");
}

// The sampling task is in the middle of its line when the upload task asks.
struct ContentionCase {
    const char* name;
    bool float_line;
    portTickType pause;
    std::string line;
};

void PrintTo(const ContentionCase& c, std::ostream* os) { *os << c.name; }

const ContentionCase* g_contention;
portTickType g_attempt_tick;
uint64_t g_attempt_ns;
constexpr portTickType kAskAfterTicks = 20;

class ConsoleContention : public KernelBoardTest, public ::testing::WithParamInterface<ContentionCase> {};

TEST_P(ConsoleContention, TheWaiterWritesAtItsFirstAttemptAfterTheLine) {
    sim::Console terminal(board.engine(), board.peripherals().uart(3), board.hub());
    sim::trace::ConsoleTranscript console(board.hub());
    g_contention = &GetParam();
    start([] {
        traceOutInit();
        xTaskCreate(+[](void*) {
            vTaskDelay(100);
            traceOutFloat("Leido Sensor Temperatura --> %.2f Grados Centigrados", 21.5f);
            park();
        }, "low", kTaskStackWords, NULL, 2, NULL);
        xTaskCreate(+[](void*) {
            vTaskDelay(100 + kAskAfterTicks);
            g_attempt_tick = xTaskGetTickCount();
            g_attempt_ns = sim::Board::current().engine().now_ns();
            if (g_contention->float_line) {
                traceOutFloat("Recibido %.2f", 22.25f);
            } else {
                traceOut("Otra linea");
            }
            park();
        }, "high", kTaskStackWords, NULL, 3, NULL);
    });
    run_ms(1000);
    const std::vector<sim::ConsoleLine>& lines = console.lines();
    ASSERT_EQ(lines.size(), 3u) << console.bytes();
    EXPECT_EQ(lines[0].text, "Output Terminal Online");
    EXPECT_EQ(lines[1].text, "Leido Sensor Temperatura --> 21.50 Grados Centigrados");
    EXPECT_EQ(lines[2].text, GetParam().line);
    // The first byte of the waiter's line completes one character after its
    // retry, one pause after its first attempt.
    EXPECT_EQ(g_attempt_tick, 100 + kAskAfterTicks);
    const double retry_ns = static_cast<double>(lines[2].t_ns - kConsoleCharNs);
    EXPECT_NEAR(retry_ns, static_cast<double>(g_attempt_ns + GetParam().pause * kTickNs), 100'000.0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConsoleContention,
                         ::testing::Values(ContentionCase{"text_retries_after_100_ms", false, 100, "Otra linea"},
                                           ContentionCase{"float_retries_after_300_ms", true, 300, "Recibido 22.25"}),
                         [](const ::testing::TestParamInfo<ContentionCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace drivers_test
