// Reply capture on port 0: time-out, 5 ms quiet steps, copy and clean-up.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "SerOut.h"
#include "chip/lpc17xx_uart.h"
#include "kernel_board.h"
#include "sim/engine/engine.h"
#include "uart.h"

namespace drivers_test {
namespace {

// A task captures a reply with UARTScanf while a stream feeds bytes into UART0, and the test
// checks the count, the text, the time taken and the state left behind. The test body owns the
// streams and passes them to the task through globals; the task fills the outcome and sets done
// last. A separate test checks that a call for another port leaves port 0 alone.
constexpr double kLinkBaud = 57600;

// The world's side of UART0: bytes sent toward the chip at a fixed spacing.
class Stream {
public:
    Stream(sim::Board& board, std::string bytes, uint64_t spacing_ns)
        : board_(board), bytes_(std::move(bytes)), spacing_ns_(spacing_ns), timer_(board.engine(), [this] { next(); }) {}
    void start() { next(); }

private:
    // Sends one byte and arms the timer for the next. With a spacing of 0 it calls itself instead,
    // handing over the whole text at one instant and leaving the pacing to the UART model.
    void next() {
        if (sent_ == bytes_.size()) return;
        board_.peripherals().uart(0).send_to_chip(static_cast<uint8_t>(bytes_[sent_++]), kLinkBaud);
        if (spacing_ns_ == 0) {
            next();
        } else {
            timer_.after(board_.engine().cycles_for_ns(spacing_ns_));
        }
    }
    sim::Board& board_;
    std::string bytes_;
    uint64_t spacing_ns_;
    size_t sent_ = 0;
    // The callback holds this, so a stream must stay where it was built and outlive the run.
    sim::Timer timer_;
};

struct CaptureCase {
    const char* name;
    uint32_t timeout;
    std::string reply;        // starts with the capture
    uint64_t spacing_ns;      // between reply bytes, 0 for back to back
    std::string early;        // arrives before the capture, while reception is off
    uint32_t expected_count;
    std::string expected_text;  // up to the terminator the copy writes
    // The time-out plus 5 ticks for each step until one is quiet: 50 + 5 for a finished reply, 50
    // + 5 * 5 = 75 for the one still arriving.
    portTickType expected_ticks;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

// The defaults of count_after, ier_after and buffer_clear are values the test rejects, so a field
// the task never fills cannot pass.
struct Outcome {
    bool done = false;
    uint32_t count = 0;
    std::string text;
    portTickType ticks = 0;
    uint32_t count_after = 1;
    uint32_t ier_after = 0;
    bool buffer_clear = false;
};

const CaptureCase* g_case;
Stream* g_reply;
Stream* g_early;
Outcome g_outcome;

void capture_task(void*) {
    // Static, because the buffer would take up much of the task's 500-word stack.
    static char cadena[BUFSIZE + 8];
    UARTInit(0, 57600);
    if (!g_case->early.empty()) {
        // End the reception that UARTInit leaves on, then let bytes wait in the FIFO.
        UARTScanf(0, cadena, 0);
        g_early->start();
        delayMs(20);
    }
    // The filler makes bytes the copy did not write visible: in the zero-byte case the places
    // after "AB" must read as zeros, not '#'.
    std::string(sizeof cadena, '#').copy(cadena, sizeof cadena);
    const portTickType before = xTaskGetTickCount();
    g_reply->start();
    g_outcome.count = UARTScanf(0, cadena, g_case->timeout);
    g_outcome.ticks = xTaskGetTickCount() - before;
    // One more than the count, to take in the terminator.
    g_outcome.text.assign(cadena, g_outcome.count + 1);
    g_outcome.count_after = UART0Count;
    g_outcome.ier_after = lpc17xx::UART0.IER.read();
    g_outcome.buffer_clear = true;
    for (uint32_t i = 0; i < BUFSIZE; ++i) g_outcome.buffer_clear = g_outcome.buffer_clear && UART0Buffer[i] == 0;
    g_outcome.done = true;
    park();
}

class Capture : public KernelBoardTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(Capture, ReturnsTheReplyAfterTheTimeOutAndAQuietStep) {
    const CaptureCase& c = GetParam();
    Stream reply(board, c.reply, c.spacing_ns);
    Stream early(board, c.early, 0);
    g_case = &c;
    g_reply = &reply;
    g_early = &early;
    g_outcome = Outcome{};
    start([] { xTaskCreate(capture_task, "capture", kTaskStackWords, NULL, 2, NULL); });
    // The extra 200 ms also cover the early bytes' preparation, which happens before the measured
    // ticks begin.
    run_ms(c.expected_ticks + 200);
    ASSERT_TRUE(g_outcome.done);
    EXPECT_EQ(g_outcome.count, c.expected_count);
    EXPECT_EQ(g_outcome.text, c.expected_text);
    EXPECT_EQ(g_outcome.ticks, c.expected_ticks);
    EXPECT_EQ(g_outcome.count_after, 0u);
    // The receive interrupt must be off again, which is why early bytes can wait in the FIFO for
    // the next capture.
    EXPECT_EQ(g_outcome.ier_after, IER_THRE | IER_RLS);
    EXPECT_TRUE(g_outcome.buffer_clear);
}

// The letters repeat every 26, so the text shows where it was cut: position 512 holds 's', since
// 512 % 26 is 18.
std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

using std::string_literals::operator""s;

// In the long case the last byte comes at about 104.2 ms, just after the step ending at tick 105
// (103.95 ms). The step to 110 still sees it, and the one to 115 is quiet. The count is 600 - 512
// = 88.
INSTANTIATE_TEST_SUITE_P(
    Replies, Capture,
    ::testing::Values(
        CaptureCase{"no_reply", 50, "", 0, "", 0, "\0"s, 55},
        CaptureCase{"time_out_zero_checks_at_once", 0, "", 0, "", 0, "\0"s, 5},
        CaptureCase{"complete_before_the_time_out", 50, "OK\r\n", 0, "", 4, "OK\r\n\0"s, 55},
        // 35 bytes 2 ms apart, the last at about 68.2 ms: followed through the
        // steps ending at 54.5, 59.4, 64.4 and 69.3 ms, quiet by 74.3 ms.
        CaptureCase{"still_arriving_is_followed", 50, letters(35), 2'000'000, "", 35, letters(35) + "\0"s, 75},
        CaptureCase{"zero_byte_ends_the_text", 20, "AB\0CD"s, 0, "", 5, "AB\0\0\0\0"s, 25},
        CaptureCase{"fifo_bytes_lead_the_next_capture", 10, "Z", 0, "XY", 3, "XYZ\0"s, 15},
        // 600 bytes back to back take about 104 ms; the count wraps at 512.
        CaptureCase{"longer_than_the_buffer_keeps_the_last_bytes", 50, letters(600), 0, "", 88,
                    letters(600).substr(512) + "\0"s, 115}),
    [](const ::testing::TestParamInfo<CaptureCase>& p) { return std::string(p.param.name); });

class CaptureOtherPort : public KernelBoardTest {};

TEST_F(CaptureOtherPort, ReturnsAtOnceAndTouchesNothing) {
    // Static, so that the task's captureless lambda can reach them.
    static uint32_t result;
    static portTickType ticks;
    static char buffer[4];
    static uint32_t ier_before, ier_after;
    start([] {
        xTaskCreate(+[](void*) {
            UARTInit(0, 57600);
            // Non-zero marks, so that any clearing of the port 0 capture would show.
            UART0Count = 3;
            UART0Buffer[0] = 'm';
            std::string("qqqq").copy(buffer, 4);
            ier_before = lpc17xx::UART0.IER.read();
            const portTickType before = xTaskGetTickCount();
            result = UARTScanf(1, buffer, 50);
            ticks = xTaskGetTickCount() - before;
            ier_after = lpc17xx::UART0.IER.read();
            park();
        }, "other", kTaskStackWords, NULL, 2, NULL);
    });
    run_ms(100);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ticks, 0u);
    EXPECT_EQ(std::string(buffer, 4), "qqqq");
    EXPECT_EQ(ier_after, ier_before);
    EXPECT_EQ(UART0Count, 3u);
    EXPECT_EQ(UART0Buffer[0], 'm');
}

}  // namespace
}  // namespace drivers_test
