#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_pincon.h"
#include "fixture.h"

namespace {

using namespace lpc17xx;
using devtest::run;

constexpr int kResetPin = 22;

TEST(Gpio, OutputLevelsReachTheWorldOnChange) {
    sim::Board b;
    std::vector<std::tuple<int, int, bool>> changes;
    const auto trace =
        b.hub().subscribe([&](const sim::trace::PinChange& e) { changes.emplace_back(e.port, e.pin, e.level); });
    run(b, [] {
        FIO0CLR.write(1u << kResetPin);
        FIO0DIR.set(1u << kResetPin);  // output, low
        FIO0SET.write(1u << kResetPin);
        FIO0SET.write(1u << kResetPin);  // no change, no report
        FIO0DIR.clear(1u << kResetPin);  // input again: the pull-up holds it high
    });
    const std::vector<std::tuple<int, int, bool>> expected = {{0, kResetPin, false}, {0, kResetPin, true}};
    EXPECT_EQ(changes, expected);
    EXPECT_TRUE(b.peripherals().gpio().level(kResetPin));
}

TEST(Gpio, PinIsAnOutputOnlyWithTheGpioFunction) {
    sim::Board b;
    bool output_as_gpio = false, output_as_uart = true;
    run(b, [&] {
        FIO0DIR.write(1u << 2);
        output_as_gpio = sim::Board::current().peripherals().gpio().is_output(2);
        PINSEL0.write(0x10);  // P0.2 becomes TXD0
        output_as_uart = sim::Board::current().peripherals().gpio().is_output(2);
    });
    EXPECT_TRUE(output_as_gpio);
    EXPECT_FALSE(output_as_uart);
}

struct WidthCase {
    const char* name;
    std::uint32_t offset;
    unsigned width;
    std::uint32_t value;
    std::uint32_t expected_latch;
};

class GpioWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(GpioWidth, ByteAndHalfWordAccessesCoverTheirLanes) {
    sim::Board b;
    std::uint32_t latch = 0;
    const WidthCase c = GetParam();
    run(b, [&] {
        FIO0DIR.write(~0u);
        chip::bus_write(FIO0SET.address + c.offset, c.width, c.value);
        latch = FIO0PIN.read();
    });
    EXPECT_EQ(latch, c.expected_latch);
}

INSTANTIATE_TEST_SUITE_P(Accesses, GpioWidth,
                         ::testing::Values(WidthCase{"byte2", 2, 1, 0x40, 0x00400000},
                                           WidthCase{"byte3", 3, 1, 0x81, 0x81000000},
                                           WidthCase{"half_upper", 2, 2, 0x0040, 0x00400000},
                                           WidthCase{"word", 0, 4, 0x12345678, 0x12345678}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Gpio, MaskedBitsIgnoreWritesAndReadZero) {
    sim::Board b;
    std::uint32_t pin = 1;
    run(b, [&] {
        FIO0DIR.write(0xFF);
        FIO0MASK.write(0x0F);
        FIO0PIN.write(0xFF);
        FIO0MASK.write(0);
        pin = FIO0PIN.read() & 0xFF;
    });
    EXPECT_EQ(pin, 0xF0u);
}

}  // namespace
