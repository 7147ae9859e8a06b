// Every pin the chip's tables route a UART signal to carries it with its
// function and with no other.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "chip/lpc17xx_pincon.h"
#include "fixture.h"

namespace {

using namespace lpc17xx;

struct RouteCase {
    int port;
    std::span<const pin_function> txd, rxd;
};

class PinRoutes : public ::testing::TestWithParam<RouteCase> {};

// Sets the function of one pin, leaving the other PINSEL fields as they are.
void select(const pin_function& p, std::uint32_t function) {
    const auto offset = static_cast<std::uint32_t>(pinsel_register(p.port, p.pin) * sizeof(std::uint32_t));
    const chip::reg32<> pinsel{PINSEL0.address + offset};
    const pin_function wanted{p.port, p.pin, function};
    pinsel.write((pinsel.read() & ~pinsel_mask(wanted)) | pinsel_value(wanted));
}

TEST_P(PinRoutes, EachRouteCarriesItsSignal) {
    const RouteCase& c = GetParam();
    for (const bool transmit : {true, false}) {
        for (const pin_function& p : transmit ? c.txd : c.rxd) {
            sim::Board b;
            const sim::Uart& uart = b.peripherals().uart(c.port);
            auto routed = [&] { return transmit ? uart.tx_routed() : uart.rx_routed(); };
            // Routed by each function of the pin, GPIO first.
            std::vector<bool> by_function;
            devtest::run(b, [&] {
                for (std::uint32_t f = PINSEL_GPIO; f <= PINSEL_FUNC_3; ++f) {
                    select(p, f);
                    by_function.push_back(routed());
                }
            });
            std::vector<bool> expected(PINSEL_FUNC_3 + 1, false);
            expected[p.function] = true;
            EXPECT_EQ(by_function, expected) << (transmit ? "TXD" : "RXD") << " on P" << p.port << "." << p.pin;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Uarts, PinRoutes,
                         ::testing::Values(RouteCase{0, UART0_TXD_PINS, UART0_RXD_PINS},
                                           RouteCase{1, UART1_TXD_PINS, UART1_RXD_PINS},
                                           RouteCase{3, UART3_TXD_PINS, UART3_RXD_PINS}),
                         [](const auto& p) { return "uart" + std::to_string(p.param.port); });

}  // namespace
