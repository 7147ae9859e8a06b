#include "sim/board/board.h"

#include <gtest/gtest.h>

#include "chip/core_cm3.h"

namespace {

TEST(Board, UnclaimedAddressHaltsNamingAddressWidthAndValue) {
    sim::Board board;
    const auto status = board.exec([] { chip::reg32<>{0x40001234}.write(0xDEADBEEF); });
    EXPECT_EQ(status, sim::RunStatus::halted);
    EXPECT_NE(board.halt_reason().find("0x40001234"), std::string::npos) << board.halt_reason();
    EXPECT_NE(board.halt_reason().find("32-bit write of 0xDEADBEEF"), std::string::npos) << board.halt_reason();
}

TEST(Board, WrongWidthHalts) {
    sim::Board board;
    const auto status = board.exec([] { (void)chip::reg8<>{cm3::SYST_CSR.address}.read(); });
    EXPECT_EQ(status, sim::RunStatus::halted);
    EXPECT_NE(board.halt_reason().find("SysTick CSR"), std::string::npos) << board.halt_reason();
    EXPECT_NE(board.halt_reason().find("8-bit read"), std::string::npos) << board.halt_reason();
}

TEST(Board, RecordsAccessesInOrder) {
    sim::Board board;
    board.bus().set_recording(true);
    board.exec([] {
        cm3::SYST_RVR.write(98999);
        (void)cm3::SYST_RVR.read();
    });
    const auto& log = board.bus().accesses();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].address, 0xE000E014u);
    EXPECT_EQ(log[1].value, 98999u);
    EXPECT_FALSE(log[1].write);
    EXPECT_GT(log[1].time, log[0].time);
}

TEST(Board, SysTickPeriodIsReloadPlusOne) {
    sim::Board board;
    board.exec([] {
        cm3::SYST_RVR.write(999);
        cm3::SYST_CVR.write(0);
        cm3::SYST_CSR.write(cm3::SYST_CSR_ENABLE | cm3::SYST_CSR_CLKSOURCE);
    });
    const sim::Cycles start = board.engine().now();
    board.run_until(start + 10'000);
    EXPECT_EQ(board.systick().wraps(), 10u);  // zeros 1000 cycles apart from the enable
}

TEST(Board, UnhandledEnabledInterruptHaltsNamingIt) {
    sim::Board board;
    const auto status = board.exec([] {
        NVIC_EnableIRQ(lpc17xx::TIMER0_IRQn);
        cm3::NVIC_ISPR(0).write(1u << lpc17xx::TIMER0_IRQn);
    });
    EXPECT_EQ(status, sim::RunStatus::halted);
    EXPECT_NE(board.halt_reason().find("TIMER0"), std::string::npos) << board.halt_reason();
}

TEST(Board, PollingWithNothingScheduledHalts) {
    sim::Board board;
    EXPECT_EQ(board.exec([] { chip::busy_wait_hint(); }), sim::RunStatus::halted);
}

int g_firmware_like = 7;  // not a firmware library: survives boards

TEST(Board, RunsAreResumable) {
    sim::Board board;
    int iterations = 0;
    board.boot([&] {
        cm3::SYST_RVR.write(99);
        cm3::SYST_CSR.write(cm3::SYST_CSR_ENABLE | cm3::SYST_CSR_CLKSOURCE);
        for (;;) {
            chip::busy_wait_hint();
            ++iterations;
        }
    });
    EXPECT_EQ(board.run_until(1000), sim::RunStatus::deadline);
    const int first = iterations;
    EXPECT_EQ(board.run_until(2000), sim::RunStatus::deadline);
    EXPECT_GT(iterations, first);
    EXPECT_EQ(g_firmware_like, 7);
}

}  // namespace
