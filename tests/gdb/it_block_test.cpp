// Breakpoints are refused inside IT blocks, where the emulator runs the
// block as one instruction: which instructions an IT makes conditional.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/image/thumb.h"

namespace {

std::vector<std::uint8_t> code(std::initializer_list<std::uint16_t> halfwords) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t h : halfwords) {
        bytes.push_back(static_cast<std::uint8_t>(h));
        bytes.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return bytes;
}

TEST(ItBlock, TheInstructionsAnItMakesConditional) {
    using sim::image::thumb::inside_it_block;
    // cmp r0, #0; ite eq; moveq r0, #1; ldr.w r1, [r2] (32-bit, else); bx lr; nop
    const auto c = code({0x2800, 0xBF0C, 0x2001, 0xF8D2, 0x1000, 0x4770, 0xBF00});
    struct Case {
        std::uint32_t offset;
        bool inside;
    } cases[] = {{0, false}, {2, false}, {4, true}, {6, true}, {10, false}, {12, false}};
    for (const Case& k : cases) EXPECT_EQ(inside_it_block(c.data(), k.offset), k.inside) << k.offset;
    EXPECT_EQ(sim::image::thumb::it_block_length(0xBF0C), 2u);    // ITE
    EXPECT_EQ(sim::image::thumb::it_block_length(0xBF08), 1u);    // IT
    EXPECT_EQ(sim::image::thumb::it_block_length(0xBF01), 4u);    // ITTTT-like mask 0001
    EXPECT_EQ(sim::image::thumb::it_block_length(0xBF00), 0u);    // NOP
    EXPECT_EQ(sim::image::thumb::it_block_length(0xBF30), 0u);    // WFI
}

}  // namespace
