// Test images that fault halt the core with a message naming the cause, the
// PC, the LR and the functions they lie in.
#include <gtest/gtest.h>

#include "image_files.h"
#include "sim/board/board.h"
#include "sim/image/image_core.h"

namespace {

using sim::image::ElfImage;
using sim::image::ImageCore;

constexpr std::uint64_t kRunNs = 100'000'000;

struct FaultCase {
    const char* image;
    const char* cause;     // the message starts with it
    const char* function;  // the PC lies in it
};

class FaultImage : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultImage, HaltsNamingCausePcAndFunction) {
    const FaultCase& c = GetParam();
    REQUIRE_IMAGE(c.image);
    sim::Board board;
    ImageCore core(board, ElfImage::load(image_test::image_file(c.image).string()));
    core.power_on();
    ASSERT_EQ(core.run_for_ns(kRunNs), sim::RunStatus::halted);
    const std::string& reason = board.halt_reason();
    EXPECT_EQ(reason.rfind(c.cause, 0), 0u) << reason;
    EXPECT_NE(reason.find(std::string("; PC 0x")), std::string::npos) << reason;
    const std::string pc_text = reason.substr(0, reason.find(", LR"));
    EXPECT_TRUE(pc_text.find(std::string("(") + c.function + "+") != std::string::npos ||
                pc_text.find(std::string("(") + c.function + ")") != std::string::npos)
        << reason;
    EXPECT_EQ(reason.find("in the block from"), std::string::npos) << "the PC is the faulting instruction's";
    EXPECT_NE(reason.find(", LR 0x"), std::string::npos) << reason;
    // Nothing runs on after the halt.
    const auto instructions = core.instructions();
    EXPECT_EQ(core.run_for_ns(kRunNs), sim::RunStatus::halted);
    EXPECT_EQ(core.instructions(), instructions);
}

INSTANTIATE_TEST_SUITE_P(
    Images, FaultImage,
    ::testing::Values(
        FaultCase{"fault_unmapped", "BusFault escalated to HardFault: 32-bit read of unmapped address 0x30000000",
                  "read_unmapped_task"},
        FaultCase{"fault_stack", "stack overflow: task overflowing_task would stack an exception frame at 0x",
                  "take_too_much_stack"},
        FaultCase{"fault_flash_write",
                  "BusFault escalated to HardFault: 32-bit write to flash at 0x00001000, which the core cannot write",
                  "main"},
        FaultCase{"fault_undefined", "UsageFault escalated to HardFault (UNDEFINSTR): undefined instruction 0xDE00",
                  "main"},
        FaultCase{"fault_coprocessor",
                  "UsageFault escalated to HardFault (NOCP): coprocessor instruction 0xEE300A20, and the Cortex-M3 has "
                  "no coprocessor",
                  "main"},
        FaultCase{"fault_unmodelled",
                  "unmodelled access: 32-bit read of 0x40004008 in the chip's APB0 peripherals, which the board does "
                  "not model",
                  "main"}));

}  // namespace
