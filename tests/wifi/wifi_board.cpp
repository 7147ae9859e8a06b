#include "wifi_board.h"

#include <gtest/gtest.h>

#include "FreeRTOS.h"
#include "WiFly.h"
#include "chip/system.h"
#include "task.h"

namespace wifitest {

namespace {

constexpr int kUart = 0;
constexpr int kConsoleUart = 3;
constexpr unsigned kTaskPriority = 3;
constexpr unsigned short kTaskStackWords = 500;
constexpr portTickType kParkTicks = 100'000;
constexpr std::uint64_t kStepMs = 1000;

// Test-side state of the one test task (not firmware data).
std::function<void()> g_body;
bool g_done = false;
std::uint64_t g_start_ns = 0;
std::uint64_t g_end_ns = 0;

void testTask(void*) {
    sim::Board& board = sim::Board::current();
    g_start_ns = board.engine().now_ns();
    g_body();
    g_end_ns = board.engine().now_ns();
    g_done = true;
    board.request_stop();
    for (;;) {
        vTaskDelay(kParkTicks);
    }
}

}  // namespace

ScriptedPeer::ScriptedPeer(sim::Engine& engine, sim::SerialLine& line, std::string trigger, std::string reply)
    : line_(line), engine_(engine), trigger_(std::move(trigger)), reply_(std::move(reply)), timer_(engine, [this] {
          next();
      }) {}

void ScriptedPeer::receive_from_chip(std::uint8_t byte, double) {
    seen_.push_back(static_cast<char>(byte));
    if (!replying_ && seen_.size() >= trigger_.size() &&
        seen_.compare(seen_.size() - trigger_.size(), trigger_.size(), trigger_) == 0) {
        replying_ = true;
        next();
    }
}

void ScriptedPeer::next() {
    if (sent_ >= reply_.size()) return;
    line_.send_to_chip(static_cast<std::uint8_t>(reply_[sent_++]), WifiBoard::kModuleBaud);
    timer_.after(sim::SerialLine::frame_cycles(engine_, WifiBoard::kModuleBaud));
}

WifiBoard::WifiBoard() : network_(board_.engine(), board_.hub()) {
    tx_trace_ = board_.hub().subscribe([this](const sim::trace::UartByte& e) {
        if (e.port == kUart && e.tx) tx_.push_back({e.t_ns, e.byte});
        if (e.port == kConsoleUart && e.tx) console_.push_back(static_cast<char>(e.byte));
    });
    pin_trace_ = board_.hub().subscribe([this](const sim::trace::PinChange& e) {
        if (e.port == 0 && e.pin == WF_RST_PIN) reset_line_.push_back({e.t_ns, e.level});
    });
}

WifiBoard::~WifiBoard() = default;

void WifiBoard::attach_scripted(std::string trigger, std::string reply) {
    sim::Uart& uart = board_.peripherals().uart(kUart);
    scripted_ = std::make_unique<ScriptedPeer>(board_.engine(), uart, std::move(trigger), std::move(reply));
    uart.attach(scripted_.get());
}

sim::WiflyModule& WifiBoard::attach_module(sim::WiflyConfig config) {
    sim::Uart& uart = board_.peripherals().uart(kUart);
    module_ = std::make_unique<sim::WiflyModule>(board_.engine(), uart, &network_, board_.hub(), std::move(config));
    module_->connect_reset_line(board_.peripherals().gpio());
    return *module_;
}

std::uint64_t WifiBoard::run_task(std::function<void()> body, std::uint64_t limit_ms) {
    g_body = std::move(body);
    g_done = false;
    board_.boot([] {
        SystemInit();
        xTaskCreate(testTask, "test", kTaskStackWords, nullptr, kTaskPriority, nullptr);
        vTaskStartScheduler();
    });
    // Runs in steps: a step's length in cycles is fixed at the clock of its start.
    const std::uint64_t limit_ns = board_.engine().now_ns() + limit_ms * 1'000'000;
    while (!g_done && !board_.halted() && board_.engine().now_ns() < limit_ns) {
        board_.run_for_ms(kStepMs);
    }
    EXPECT_TRUE(g_done) << (board_.halted() ? board_.halt_reason() : std::string("task did not finish"));
    g_body = nullptr;
    return g_end_ns - g_start_ns;
}

std::uint64_t WifiBoard::task_start_ns() const { return g_start_ns; }

std::string WifiBoard::tx_text() const {
    std::string text;
    for (const TxByte& b : tx_) text.push_back(static_cast<char>(b.byte));
    return text;
}

std::string redacted(std::string text) {
    const std::string key = WF_WLAN_PASS;
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), "<key>");
    }
    return text;
}

}  // namespace wifitest
