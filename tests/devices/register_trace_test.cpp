// The register trace: one row per access, as the bus recorded it, the
// register named as the bus names it at the time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip/lpc17xx_syscon.h"
#include "chip/lpc17xx_uart.h"
#include "fixture.h"
#include "sim/trace/register_trace.h"

namespace {

using namespace lpc17xx;
using devtest::run;

std::vector<std::string> rows_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

std::string row(const sim::Engine& engine, const sim::Access& a, const std::string& name) {
    char text[160];
    std::snprintf(text, sizeof text, "%llu,%c,%u,0x%08X,%s,0x%0*X",
                  static_cast<unsigned long long>(engine.to_ns(a.time)), a.write ? 'w' : 'r', 8u * a.width, a.address,
                  name.c_str(), 2 * a.width, a.value);
    return text;
}

TEST(RegisterTrace, SystemInitRowForRowAsTheBusRecordedIt) {
    const std::string path = ::testing::TempDir() + "register_trace_system_init.csv";
    sim::Board b;
    auto trace = std::make_unique<sim::trace::RegisterTrace>(b.hub(), b.bus(), path);
    b.bus().set_recording(true);
    run(b, [] { SystemInit(); });
    ASSERT_TRUE(trace->file().close());
    const std::vector<std::string> rows = rows_of(path);
    const std::vector<sim::Access>& log = b.bus().accesses();
    ASSERT_GT(log.size(), 10u);
    ASSERT_EQ(rows.size(), log.size() + 1);
    EXPECT_EQ(rows[0], "t_ns,rw,width,address,register,value");
    for (std::size_t i = 0; i < log.size(); ++i) {
        const std::string name = b.bus().register_label(log[i].address);
        EXPECT_EQ(rows[i + 1], row(b.engine(), log[i], name)) << i;
    }
    // The feeds after the configuration, the enable and the connect.
    std::size_t feeds = 0;
    for (const std::string& r : rows) feeds += r.find(",w,32,0x400FC08C,SYSCON PLL0FEED,0x000000AA") != std::string::npos;
    EXPECT_EQ(feeds, 3u);
}

// The divisor latch and the data register share an address: the name is
// the one that holds when the access is made.
TEST(RegisterTrace, OneBlockOnlyAndNamesAsTheyStandAtTheAccess) {
    const std::string path = ::testing::TempDir() + "register_trace_uart3.csv";
    sim::Board b;
    sim::trace::AddressRange uart3;
    std::string error;
    ASSERT_TRUE(sim::trace::parse_register_filter(b.bus(), "UART3", uart3, error)) << error;
    auto trace = std::make_unique<sim::trace::RegisterTrace>(b.hub(), b.bus(), path, uart3);
    run(b, [] {
        PCONP.set(PCONP_PCUART3);
        UART3.LCR.write(UART_LCR_DLAB);
        UART3.DLL.write(162);
        UART3.LCR.write(0x03);
        UART3.THR.write('A');
    });
    ASSERT_TRUE(trace->file().close());
    const std::vector<std::string> rows = rows_of(path);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[2].find(",w,8,0x4009C000,UART3 DLL,0xA2"), std::string::npos) << rows[2];
    EXPECT_NE(rows[4].find(",w,8,0x4009C000,UART3 RBR/THR,0x41"), std::string::npos) << rows[4];
}

TEST(RegisterTrace, FilterForms) {
    sim::Board b;
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t first, last;
    } cases[] = {
        {"UART0", true, 0x4000C000, 0x4000FFFF},
        {"0x4000C000-0x4000C02F", true, 0x4000C000, 0x4000C02F},
        {"0x4000C000+0x30", true, 0x4000C000, 0x4000C02F},
        {"0x4000C02F-0x4000C000", false, 0, 0},
        {"0x4000C000+0", false, 0, 0},
        {"UART9", false, 0, 0},
        {"0x1-", false, 0, 0},
        {" 0x1-0x2", false, 0, 0},
    };
    for (const Case& c : cases) {
        sim::trace::AddressRange r;
        std::string error;
        EXPECT_EQ(sim::trace::parse_register_filter(b.bus(), c.text, r, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.first, c.first) << c.text;
            EXPECT_EQ(r.last, c.last) << c.text;
        } else {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

}  // namespace
