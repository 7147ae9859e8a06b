// UART0's receive path on the virtual board, driven from the module's side
// while a kernel task runs reply captures one after another. Each capture is
// checked against the bytes the interrupt handler took from RBR while the
// capture had reception on, as the bus saw them (a byte read after a line
// status with an error bit is dropped): the count is their number modulo the
// buffer; the text is the bytes after the count's last wrap as the copy
// gives them, with its terminator and nothing written beyond; after it the
// count is 0, the buffer zero and reception off; the line was quiet for one
// check before it ended; and the feed scan of the text gives what the feed
// rule gives.
//
// Input: byte 0 gives the number of captures (1 to 4); one byte per capture
// gives its time-out (low 6 bits, ms) and the pause after it (top 2 bits,
// 10 ms steps). The rest are chunks the module sends, each a header byte
// (low 4 bits: ms of silence before it; bits 4-5: spacing between its bytes,
// none, 1, 3 or 6 ms; bit 6: sent at a rate the UART frames wrongly), a
// length byte and the bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FreeRTOS.h"
#include "SerOut.h"
#include "chip/lpc17xx_uart.h"
#include "chip/system.h"
#include "feed_rule.h"
#include "fuzz_check.h"
#include "quelion.h"
#include "quelion_scan.h"
#include "sim/board/board.h"
#include "task.h"
#include "uart.h"

namespace {

constexpr double kModuleBaud = 57600.0;
constexpr double kWrongBaud = kModuleBaud * 1.25;
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kScriptLimitNs = 4'000 * kMs;
// A 5-tick quiet check lasts at least four whole ticks of 0.99 ms.
constexpr std::uint64_t kQuietNs = 4 * 990'000;
constexpr std::size_t kMaxCaptures = 4;
constexpr std::size_t kSentinelBytes = 8;
constexpr char kSentinel = '#';
constexpr std::uint32_t kLineErrors = lpc17xx::UART_LSR_OE | lpc17xx::UART_LSR_PE | lpc17xx::UART_LSR_FE |
                                      lpc17xx::UART_LSR_BI | lpc17xx::UART_LSR_RXFE;
constexpr std::array<std::uint64_t, 4> kSpacingNs{0, 1 * kMs, 3 * kMs, 6 * kMs};

struct Plan {
    std::uint32_t timeout_ms;
    std::uint32_t pause_ms;
};

struct Chunk {
    std::uint64_t gap_ns;
    std::uint64_t spacing_ns;
    double baud;
    std::string bytes;
};

struct Result {
    std::uint32_t count;
    std::string cadena;  // the whole buffer handed to the capture
    std::uint32_t count_after;
    std::uint32_t ier_after;
    bool buffer_clear;
    std::uint32_t feed;
};

// The module's side: the chunks in order, each byte when its time comes.
class Script {
public:
    Script(sim::Board& board, std::vector<Chunk> chunks)
        : board_(board), chunks_(std::move(chunks)), timer_(board.engine(), [this] { next(); }) {}

    void start() {
        limit_ns_ = board_.engine().now_ns() + kScriptLimitNs;
        if (!chunks_.empty()) wait_ns(chunks_[0].gap_ns);
    }
    bool finished() const { return chunk_ == chunks_.size(); }

private:
    void wait_ns(std::uint64_t ns) { timer_.after(board_.engine().cycles_for_ns(ns)); }
    void next() {
        while (!finished()) {
            if (board_.engine().now_ns() > limit_ns_) {
                chunk_ = chunks_.size();
                return;
            }
            const Chunk& c = chunks_[chunk_];
            if (byte_ < c.bytes.size()) {
                board_.peripherals().uart(0).send_to_chip(static_cast<std::uint8_t>(c.bytes[byte_++]), c.baud);
                if (c.spacing_ns > 0 && byte_ < c.bytes.size()) return wait_ns(c.spacing_ns);
                continue;
            }
            byte_ = 0;
            if (++chunk_ < chunks_.size()) return wait_ns(chunks_[chunk_].gap_ns);
        }
    }

    sim::Board& board_;
    std::vector<Chunk> chunks_;
    std::size_t chunk_ = 0;
    std::size_t byte_ = 0;
    std::uint64_t limit_ns_ = 0;
    sim::Timer timer_;
};

struct Run {
    std::vector<Plan> plans;
    Script* script;
    std::vector<Result> results;
    bool done = false;
};

Run* g_run = nullptr;

void capture_task(void*) {
    static char cadena[BUFSIZE + kSentinelBytes];
    UARTInit(0, 57600);
    g_run->script->start();
    for (const Plan& plan : g_run->plans) {
        std::memset(cadena, kSentinel, sizeof cadena);
        Result r{};
        r.count = UARTScanf(0, cadena, plan.timeout_ms);
        r.cadena.assign(cadena, sizeof cadena);
        r.count_after = UART0Count;
        r.ier_after = lpc17xx::UART0.IER.read();
        r.buffer_clear = std::all_of(std::begin(UART0Buffer), std::end(UART0Buffer), [](std::uint8_t b) { return b == 0; });
        char bufferRespuesta[QL_FEED_RESPONSE_SIZE];
        r.feed = quelionFeedScan(bufferRespuesta, cadena);
        g_run->results.push_back(std::move(r));
        delayMs(plan.pause_ms);
    }
    g_run->done = true;
    for (;;) vTaskSuspend(NULL);
}

// The bytes the handler stored while a capture had reception on.
struct Window {
    std::vector<std::uint8_t> stored;
    std::uint64_t last_store_ns = 0;
    std::uint64_t end_ns = 0;
};

std::vector<Window> windows_on_the_bus(const sim::Board& board, const std::vector<sim::Access>& log) {
    const auto& u = lpc17xx::UART0;
    std::vector<Window> windows;
    Window current;
    bool open = false;
    bool dlab = false;
    bool dropping = false;
    for (const sim::Access& a : log) {
        if (a.address == u.LCR.address && a.write) {
            dlab = (a.value & lpc17xx::UART_LCR_DLAB) != 0;
        } else if (a.address == u.IIR.address && !a.write) {
            dropping = false;  // a handler begins
        } else if (a.address == u.LSR.address && !a.write) {
            dropping = dropping || (a.value & kLineErrors) != 0;
        } else if (a.address == u.RBR.address && !a.write && !dlab) {
            if (open && !dropping) {
                current.stored.push_back(static_cast<std::uint8_t>(a.value));
                current.last_store_ns = board.engine().to_ns(a.time);
            }
            dropping = false;
        } else if (a.address == u.IER.address && a.write && !dlab) {
            if ((a.value & IER_RBR) != 0) {
                current = Window{};
                open = true;
            } else if (open) {
                current.end_ns = board.engine().to_ns(a.time);
                windows.push_back(std::move(current));
                open = false;
            }
        }
    }
    return windows;
}

void check_capture(const Result& r, const Window& w) {
    const std::size_t n = w.stored.size();
    const std::size_t count = n % BUFSIZE;
    FUZZ_CHECK_MSG(r.count == count, std::to_string(r.count) + " instead of " + std::to_string(count));
    std::string expected(BUFSIZE + kSentinelBytes, kSentinel);
    bool ended = false;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(w.stored[n - count + i]);
        ended = ended || c == '\0';
        expected[i] = ended ? '\0' : c;
    }
    expected[count] = '\0';
    FUZZ_CHECK(r.cadena == expected);
    FUZZ_CHECK(r.count_after == 0);
    FUZZ_CHECK(r.buffer_clear);
    FUZZ_CHECK(r.ier_after == (IER_THRE | IER_RLS));
    if (n > 0) FUZZ_CHECK(w.end_ns - w.last_store_ns >= kQuietNs);
    FUZZ_CHECK(r.feed == fuzz::feed_value(std::string_view(r.cadena.data(), count)));
}

struct Input {
    std::vector<Plan> plans;
    std::vector<Chunk> chunks;
};

Input read_input(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::size_t i = 0;
    const auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    const std::size_t captures = 1 + (next() & (kMaxCaptures - 1));
    for (std::size_t k = 0; k < captures; ++k) {
        const std::uint8_t b = next();
        in.plans.push_back({b & 0x3Fu, (b >> 6) * 10u});
    }
    while (i < size) {
        const std::uint8_t h = next();
        const std::uint8_t asked = next();
        const std::size_t length = std::min<std::size_t>(asked, size - i);
        in.chunks.push_back({(h & 0x0Fu) * kMs, kSpacingNs[(h >> 4) & 3], (h & 0x40) != 0 ? kWrongBaud : kModuleBaud,
                             std::string(reinterpret_cast<const char*>(data + i), length)});
        i += length;
    }
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input = read_input(data, size);
    std::uint64_t budget_ms = kScriptLimitNs / kMs + 100;
    for (const Plan& p : input.plans) budget_ms += p.timeout_ms + p.pause_ms + 10;

    sim::Board board;
    Script script(board, std::move(input.chunks));
    Run run{std::move(input.plans), &script, {}, false};
    g_run = &run;
    board.bus().set_recording(true);
    board.boot([] {
        SystemInit();
        xTaskCreate(capture_task, "capture", 500, NULL, 2, NULL);
        vTaskStartScheduler();
    });
    // Runs in steps, so that a short input ends soon after its last capture.
    constexpr std::uint64_t kStepMs = 20;
    for (std::uint64_t t = 0; t < budget_ms && !run.done; t += kStepMs) {
        const sim::RunStatus status = board.run_for_ms(kStepMs);
        FUZZ_CHECK_MSG(status != sim::RunStatus::halted, board.halt_reason());
    }
    FUZZ_CHECK_MSG(run.done, "the captures did not end");

    const std::vector<Window> windows = windows_on_the_bus(board, board.bus().accesses());
    FUZZ_CHECK(windows.size() == run.results.size());
    for (std::size_t k = 0; k < windows.size(); ++k) check_capture(run.results[k], windows[k]);
    g_run = nullptr;
    return 0;
}
