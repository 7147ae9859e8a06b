// The reset line's register sequence: P0.22 made a GPIO output, driven low,
// and driven high again after the pulse; the other pins' settings are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "WiFly.h"
#include "chip/lpc17xx_gpio.h"
#include "chip/lpc17xx_pincon.h"
#include "wifi_board.h"

namespace {

using wifitest::WifiBoard;

constexpr uint32_t kBit22 = 1u << 22;
constexpr uint32_t kPinsel1P022 = 0x3u << 12;
constexpr uint64_t kTickNs = 990'000;

TEST(WiFlyReset, MakesP022AnOutputAndPulsesItLow) {
    WifiBoard wb;
    const uint32_t other_pinsel = lpc17xx::PINSEL1_P0_23_P0_26_AD0;
    const uint32_t other_dir = 0x1u;
    wb.run_task([&] {
        lpc17xx::PINSEL1.write(other_pinsel | kPinsel1P022);
        lpc17xx::FIO0DIR.write(other_dir);
        sim::Board::current().bus().set_recording(true);
        wiFlyReset();
        sim::Board::current().bus().set_recording(false);
    });

    const std::vector<uint32_t> watched = {lpc17xx::PINSEL1.address, lpc17xx::FIO0DIR.address,
                                           lpc17xx::FIO0CLR.address, lpc17xx::FIO0SET.address};
    std::vector<sim::Access> seen;
    for (const sim::Access& a : wb.board().bus().accesses()) {
        if (std::find(watched.begin(), watched.end(), a.address) != watched.end()) seen.push_back(a);
    }
    ASSERT_EQ(seen.size(), 6u);
    const struct {
        uint32_t address;
        bool write;
        uint32_t value;
    } expected[] = {
        {lpc17xx::PINSEL1.address, false, other_pinsel | kPinsel1P022},
        {lpc17xx::PINSEL1.address, true, other_pinsel},
        {lpc17xx::FIO0DIR.address, false, other_dir},
        {lpc17xx::FIO0DIR.address, true, other_dir | kBit22},
        {lpc17xx::FIO0CLR.address, true, kBit22},
        {lpc17xx::FIO0SET.address, true, kBit22},
    };
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].address, expected[i].address) << i;
        EXPECT_EQ(seen[i].write, expected[i].write) << i;
        EXPECT_EQ(seen[i].value, expected[i].value) << i;
        EXPECT_EQ(seen[i].width, 4u) << i;
    }
    const uint64_t low_ns = wb.board().engine().to_ns(seen[4].time);
    const uint64_t high_ns = wb.board().engine().to_ns(seen[5].time);
    EXPECT_NEAR(static_cast<double>(high_ns - low_ns), 1000.0 * kTickNs, kTickNs);
    EXPECT_TRUE(wb.board().peripherals().gpio().is_output(WF_RST_PIN));
    EXPECT_TRUE(wb.board().peripherals().gpio().level(WF_RST_PIN));
}

}  // namespace
