// The world models on the virtual board, driven through the real UART0 and
// ADC models from the reset context with the firmware's drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adc.h"
#include "chip/core_cm3.h"
#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_pincon.h"
#include "chip/system.h"
#include "sim/board/board.h"
#include "sim/world/network.h"
#include "sim/world/temperature_sensor.h"
#include "sim/world/wifly_module.h"
#include "uart.h"

namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint32_t kResetBit = 1u << sim::WiflyModule::kResetPin;
constexpr std::uint32_t kResetPinselMask = 3u << ((sim::WiflyModule::kResetPin - 16) * 2);

class WorldOnBoard : public ::testing::Test {
protected:
    void run(const std::function<void()>& fn) {
        const sim::RunStatus status = board.exec([&] {
            SystemInit();
            fn();
        });
        ASSERT_EQ(status, sim::RunStatus::main_returned) << board.halt_reason();
    }

    // Firmware side: a polling loop until the time has passed.
    void wait_ms(std::uint64_t ms) {
        sim::Engine& engine = board.engine();
        const sim::Cycles until = engine.now() + engine.cycles_for_ns(ms * kMs);
        sim::Timer deadline(engine, [] {});
        deadline.at(until);
        while (engine.now() < until) chip::busy_wait_hint();
    }

    sim::Board board;
};

struct ReadingCase {
    double celsius;
    std::uint32_t raw;
};

class SensorOnAdc : public WorldOnBoard, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(SensorOnAdc, ConversionOfChannelZero) {
    sim::TemperatureSensor sensor(board.engine(), board.hub(), GetParam().celsius);
    sensor.connect(board.peripherals().adc());
    std::uint32_t raw = 0;
    run([&] {
        ADCInit(2'000'000);
        raw = ADC0Read(0);
    });
    EXPECT_EQ(raw, GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(Celsius, SensorOnAdc,
                         ::testing::Values(ReadingCase{20.0, 868}, ReadingCase{24.5, 924}, ReadingCase{-50.0, 0},
                                           ReadingCase{280.0, 4095}),
                         [](const ::testing::TestParamInfo<ReadingCase>& p) {
                             return "raw" + std::to_string(p.param.raw);
                         });

TEST_F(WorldOnBoard, InjectedOverrunAndZeroSpanReadZero) {
    sim::TemperatureSensor sensor(board.engine(), board.hub(), 20.0);
    sensor.connect(board.peripherals().adc());
    sensor.inject_overrun();
    sensor.force_zero(10 * kMs, 20 * kMs);
    std::uint32_t overrun = 1, normal = 0, shorted = 1, after = 0;
    run([&] {
        ADCInit(2'000'000);
        overrun = ADC0Read(0);
        normal = ADC0Read(0);
        wait_ms(12);
        shorted = ADC0Read(0);
        wait_ms(10);
        after = ADC0Read(0);
    });
    EXPECT_EQ(overrun, 0u);
    EXPECT_EQ(normal, 868u);
    EXPECT_EQ(shorted, 0u);
    EXPECT_EQ(after, 868u);
}

class Relay : public sim::TcpService {
public:
    class End : public sim::TcpConnection {
    public:
        End(Relay& relay, sim::TcpClient& client) : relay_(relay), client_(client) {}
        void send(const std::string& bytes) override {
            relay_.received += bytes;
            if (bytes.starts_with("GET ")) client_.on_data("HTTP/1.1 200 OK\r\n");
        }
        void close() override { relay_.closed = true; }

    private:
        Relay& relay_;
        sim::TcpClient& client_;
    };
    std::unique_ptr<sim::TcpConnection> accept(sim::TcpClient& client) override {
        return std::make_unique<End>(*this, client);
    }
    std::string received;
    bool closed = false;
};

// What the module sent since the last call, from UART0's receive buffer.
std::string take_reply() {
    std::string s(reinterpret_cast<const char*>(const_cast<const std::uint8_t*>(UART0Buffer)), UART0Count);
    UART0Count = 0;
    return s;
}

void send_text(const std::string& text) {
    UARTSend(0, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

TEST_F(WorldOnBoard, SetUpAndUploadThroughUartZero) {
    sim::Network network(board.engine(), board.hub());
    Relay relay;
    network.add_host("relay.local", "10.0.0.2");
    network.listen("relay.local", 8082, relay);
    sim::WiflyConfig config;
    config.network.ssid = "Bo1";
    config.network.secret = "0123456789abcdef0123456789a";
    sim::WiflyModule module(board.engine(), board.peripherals().uart(0), &network, board.hub(), config);
    module.connect_reset_line(board.peripherals().gpio());
    EXPECT_TRUE(module.in_reset());  // the pin is an input after reset

    std::string banner, cmd, key, join, open, response, close;
    run([&] {
        UARTInit(0, 57600);
        lpc17xx::PINSEL1.clear(kResetPinselMask);
        lpc17xx::FIO0DIR.set(kResetBit);
        lpc17xx::FIO0CLR.write(kResetBit);
        wait_ms(100);
        lpc17xx::FIO0SET.write(kResetBit);
        wait_ms(1000);
        banner = take_reply();
        send_text("$$$");
        wait_ms(300);
        cmd = take_reply();
        send_text("set wlan key 0123456789abcdef0123456789a\r\n");
        wait_ms(50);
        key = take_reply();
        send_text("join Bo1\r\n");
        wait_ms(3000);
        join = take_reply();
        send_text("open relay.local 8082\r\n");
        wait_ms(100);
        open = take_reply();
        send_text("GET /x HTTP/1.1\r\nHost: relay.local\r\n\r\n\r\n");
        wait_ms(100);
        response = take_reply();
        send_text("close\r\n");
        wait_ms(100);
        close = take_reply();
    });
    EXPECT_TRUE(banner.ends_with("*READY*\r\n")) << banner;
    EXPECT_EQ(cmd, "CMD\r\n");
    EXPECT_EQ(key, std::string("set wlan key 0123456789abcdef0123456789a\r\nAOK\r\n") + sim::WiflyModule::kPrompt);
    EXPECT_TRUE(join.ends_with("Listen on 2000\r\n")) << join;
    EXPECT_TRUE(open.ends_with("*OPEN*")) << open;
    EXPECT_EQ(response, "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(close, "*CLOS*");
    EXPECT_EQ(relay.received, "GET /x HTTP/1.1\r\nHost: relay.local\r\n\r\n\r\n");
    EXPECT_TRUE(relay.closed);
    EXPECT_TRUE(module.associated());
    EXPECT_EQ(module.record().garbled_bytes, 0u);
}

}  // namespace
