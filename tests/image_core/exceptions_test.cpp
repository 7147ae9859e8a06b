// Exception entry, return, nesting, tail-chaining and masks, checked on a
// test image of ours that records what ran.
#include <gtest/gtest.h>

#include <vector>

#include "image_files.h"
#include "sim/board/board.h"
#include "sim/image/image_core.h"

namespace {

using sim::image::ElfImage;
using sim::image::ImageCore;

enum Event : std::uint32_t {
    kT0In = 1,
    kT0Out,
    kT1,
    kT2,
    kMaskedByBasepri,
    kBasepriCleared,
    kMaskedByPrimask,
    kPrimaskCleared,
    kSvc,
    kSpinDone,
};

constexpr std::uint64_t kRunNs = 50'000'000;
constexpr std::uint32_t kXpsrStackAligned = 1u << 9;

class ExceptionImage : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_IMAGE("exceptions");
        core_ = std::make_unique<ImageCore>(board_, ElfImage::load(image_test::image_file("exceptions").string()));
        core_->power_on();
        status_ = core_->run_for_ns(kRunNs);
    }

    std::uint32_t word(const char* symbol, std::uint32_t index = 0) const {
        const auto base = core_->image().symbols().address_of(symbol);
        EXPECT_TRUE(base.has_value()) << symbol;
        return core_->read_word(base.value_or(0) + 4 * index).value_or(0xDEADBEEF);
    }

    std::vector<std::uint32_t> log() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < word("g_log_count"); ++i) out.push_back(word("g_log", i));
        return out;
    }

    sim::Board board_;
    std::unique_ptr<ImageCore> core_;
    sim::RunStatus status_ = sim::RunStatus::deadline;
};

TEST_F(ExceptionImage, HandlersNestTailChainAndWaitForTheirMasks) {
    const std::vector<std::uint32_t> expected{
        kT0In, kT1, kT0Out, kT2,                          // T1 preempts T0; T2 waits for T0 and chains after it
        kMaskedByBasepri, kT2, kBasepriCleared,           // BASEPRI holds T2 back until it is cleared
        kMaskedByPrimask, kT1, kPrimaskCleared,           // so does PRIMASK
        kSvc, kSpinDone};
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(word("g_done"), 1u);
}

TEST_F(ExceptionImage, FrameOnAMisalignedStackIsAlignedAndRecordsThePad) {
    const std::uint32_t sp_before = word("g_probe", 4);
    ASSERT_EQ(sp_before % 8, 4u);
    EXPECT_EQ(word("g_probe", 8), sp_before - 32 - 4) << "frame 8-byte aligned below SP";
    EXPECT_NE(word("g_probe", 9) & kXpsrStackAligned, 0u) << "xPSR bit 9 records the pad";
    EXPECT_EQ(word("g_probe", 5), sp_before) << "the return undoes the pad";
}

TEST_F(ExceptionImage, ProcessStackThreadGetsItsFrameAndStackBack) {
    const std::uint32_t frame = word("g_probe", 0);
    const auto stack = core_->image().symbols().address_of("g_process_stack");
    ASSERT_TRUE(stack.has_value());
    EXPECT_EQ(frame, *stack + 256 - 32) << "frame on the process stack";
    EXPECT_EQ(word("g_probe", 1) & kXpsrStackAligned, 0u);
    EXPECT_EQ(word("g_probe", 3), 0xFFFFFFFDu) << "EXC_RETURN: thread mode, process stack";
    EXPECT_EQ(word("g_probe", 6), 2u) << "CONTROL.SPSEL back on";
    EXPECT_EQ(word("g_probe", 7), *stack + 256) << "SP is the process stack again";
}

TEST_F(ExceptionImage, ASpinOnARamFlagRunsAsInstructions) {
    // Five SysTick periods of 1000 cycles pass in the loop.
    EXPECT_GE(core_->figures().instructions, 4000u);
    EXPECT_EQ(word("g_ticks"), 5u);
}

TEST_F(ExceptionImage, AnInterruptLeftToTheDefaultHandlerHalts) {
    EXPECT_EQ(status_, sim::RunStatus::halted);
    EXPECT_EQ(board_.halt_reason().rfind("unhandled exception 16 (WDT): the default handler loops forever; PC ", 0), 0u)
        << board_.halt_reason();
    EXPECT_NE(board_.halt_reason().find("(main+"), std::string::npos) << board_.halt_reason();
}

}  // namespace
