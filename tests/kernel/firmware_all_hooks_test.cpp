// The firmware linked with the kernel that calls every application hook
// (rtos_config/all_hooks): the hooks the application defines are the ones
// the kernel calls, and the firmware runs with them.
#include <gtest/gtest.h>

#include "sim/board/board.h"

int firmware_main(void);

TEST(FirmwareWithAllHooks, LinksAndRuns) {
    sim::Board board;
    board.boot([] { firmware_main(); });
    EXPECT_EQ(board.run_for_ms(3000), sim::RunStatus::deadline) << board.halt_reason();
}
