#include <gtest/gtest.h>

#include "chip/memory_map.h"
#include "fixture.h"

namespace {

struct ErrorCase {
    const char* name;
    std::uint32_t address;
    unsigned width;
    bool write;
    std::uint32_t value;
    const char* expected;
};

class BusErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BusErrors, HaltNamingAddressWidthAndValue) {
    sim::Board b;
    const ErrorCase c = GetParam();
    const auto status = b.exec([&] {
        if (c.write) {
            chip::bus_write(c.address, c.width, c.value);
        } else {
            (void)chip::bus_read(c.address, c.width);
        }
    });
    EXPECT_EQ(status, sim::RunStatus::halted);
    EXPECT_NE(b.halt_reason().find(c.expected), std::string::npos) << b.halt_reason();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusErrors,
    ::testing::Values(
        ErrorCase{"unclaimed", 0x40004000, 4, true, 0x1234, "32-bit write of 0x00001234 at 0x40004000"},
        ErrorCase{"uart_16bit", 0x4000C00C, 2, true, 0x0083, "16-bit write of 0x0083 at UART0 LCR (0x4000C00C)"},
        ErrorCase{"uart_reserved", 0x4009C02C, 4, false, 0, "32-bit read at UART3 (0x4009C02C)"},
        ErrorCase{"uart1_has_no_icr", 0x40010024, 1, true, 0, "8-bit write of 0x00 at UART1 (0x40010024)"},
        ErrorCase{"lsr_read_only", 0x4000C014, 1, true, 0x60, "at UART0 LSR (0x4000C014): register is read-only"},
        ErrorCase{"adc_8bit", 0x40034000, 1, false, 0, "8-bit read at ADC AD0CR (0x40034000)"},
        ErrorCase{"adc_dr_read_only", 0x40034010, 4, true, 1, "at ADC AD0DR0 (0x40034010): register is read-only"},
        ErrorCase{"syscon_16bit", 0x400FC0C4, 2, false, 0, "16-bit read at SYSCON PCONP (0x400FC0C4)"},
        ErrorCase{"pll0stat_read_only", 0x400FC088, 4, true, 0, "SYSCON PLL0STAT (0x400FC088): register is read-only"},
        ErrorCase{"feed_write_only", 0x400FC08C, 4, false, 0, "SYSCON PLL0FEED (0x400FC08C): register is write-only"},
        ErrorCase{"pincon_8bit", 0x4002C000, 1, true, 0x5, "8-bit write of 0x05 at PINCON PINSEL0 (0x4002C000)"},
        ErrorCase{"gpio_port1", 0x2009C020, 4, false, 0, "32-bit read at 0x2009C020"},
        // Between the active bits and the priorities: no register, and no name.
        ErrorCase{"nvic_reserved", 0xE000E380, 4, false, 0, "32-bit read at NVIC (0xE000E380): no register"},
        ErrorCase{"nvic_beyond_iser7", 0xE000E120, 4, true, 0, "32-bit write of 0x00000000 at NVIC (0xE000E120): no register"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
