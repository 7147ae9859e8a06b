#include <gtest/gtest.h>

#include "sim/board/board.h"

extern int fw_probe_initialised;
extern int fw_probe_zeroed;
extern const char* fw_probe_pointer;

namespace {

TEST(FirmwareRam, EveryBoardStartsFromPowerOnValues) {
    const char* const original_pointer = fw_probe_pointer;
    {
        sim::Board board;
        fw_probe_initialised = 1;
        fw_probe_zeroed = 2;
        fw_probe_pointer = nullptr;
    }
    sim::Board board;
    EXPECT_EQ(fw_probe_initialised, 42);
    EXPECT_EQ(fw_probe_zeroed, 0);
    EXPECT_EQ(fw_probe_pointer, original_pointer);
}

}  // namespace
