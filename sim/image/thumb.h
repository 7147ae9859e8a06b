// What the image core needs to know of Thumb-2 code: instruction lengths,
// and the few instructions it treats itself.
#pragma once

#include <cstdint>

namespace sim::image::thumb {

inline constexpr std::uint16_t kWfi = 0xBF30;
inline constexpr std::uint16_t kBranchToSelf = 0xE7FE;  // b .

// A first halfword of 0b11101, 0b11110 or 0b11111 opens a 32-bit instruction.
inline unsigned length(std::uint16_t first_halfword) { return (first_halfword >> 11) >= 0x1D ? 4 : 2; }

// Coprocessor and floating-point instructions (0b111x11xx...): the
// Cortex-M3 has no coprocessor and takes a UsageFault on each.
inline bool is_coprocessor(std::uint16_t first_halfword) { return (first_halfword & 0xEC00) == 0xEC00; }

struct Block {
    std::uint16_t instructions = 0;
    // Address of the first coprocessor instruction, 0 when there is none.
    std::uint32_t coprocessor_at = 0;
    bool branch_to_self = false;
};

// Decodes the block of `size` bytes at `address` from its code bytes.
inline Block decode_block(const std::uint8_t* code, std::uint32_t address, std::uint32_t size) {
    Block b;
    std::uint32_t at = 0;
    while (at + 2 <= size) {
        const std::uint16_t hw = static_cast<std::uint16_t>(code[at] | code[at + 1] << 8);
        if (is_coprocessor(hw) && length(hw) == 4 && b.coprocessor_at == 0) b.coprocessor_at = address + at;
        ++b.instructions;
        at += length(hw);
    }
    b.branch_to_self = size == 2 && (code[0] | code[1] << 8) == kBranchToSelf;
    return b;
}

}  // namespace sim::image::thumb
