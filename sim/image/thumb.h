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

// MSR to PRIMASK, BASEPRI, BASEPRI_MAX or FAULTMASK, and CPSIE/CPSID.
inline bool writes_mask(std::uint16_t first, std::uint16_t second) {
    constexpr std::uint16_t kSysmPrimask = 0x10, kSysmFaultmask = 0x13;
    const bool msr = (first & 0xFFF0) == 0xF380 && (second & 0xFF00) == 0x8800 &&
                     (second & 0xFF) >= kSysmPrimask && (second & 0xFF) <= kSysmFaultmask;
    return msr;
}
inline bool is_cps(std::uint16_t first) { return (first & 0xFFE8) == 0xB660; }

// The instructions an IT instruction makes conditional (1 to 4), or 0 for
// any other instruction (a hint such as NOP has a mask of 0).
inline unsigned it_block_length(std::uint16_t first) {
    if ((first & 0xFF00) != 0xBF00 || (first & 0xF) == 0) return 0;
    unsigned n = 4;
    for (unsigned mask = first & 0xF; (mask & 1) == 0; mask >>= 1) --n;
    return n;
}

// Whether an IT instruction before it makes the instruction at `offset`
// conditional, decoding `code` from its start (a function's first byte).
inline bool inside_it_block(const std::uint8_t* code, std::uint32_t offset) {
    unsigned conditional = 0;
    std::uint32_t at = 0;
    while (at + 2 <= offset) {
        const std::uint16_t hw = static_cast<std::uint16_t>(code[at] | code[at + 1] << 8);
        conditional = conditional > 0 ? conditional - 1 : it_block_length(hw);
        at += length(hw);
    }
    return at == offset && conditional > 0;
}

struct Block {
    std::uint16_t instructions = 0;
    bool coprocessor = false;  // holds a coprocessor instruction
    bool branch_to_self = false;
    bool writes_mask = false;  // changes BASEPRI or PRIMASK
};

// The first coprocessor instruction of the block of `size` bytes at
// `address`, or 0 when there is none.
inline std::uint32_t first_coprocessor(const std::uint8_t* code, std::uint32_t address, std::uint32_t size) {
    for (std::uint32_t at = 0; at + 2 <= size;) {
        const std::uint16_t hw = static_cast<std::uint16_t>(code[at] | code[at + 1] << 8);
        if (is_coprocessor(hw) && length(hw) == 4) return address + at;
        at += length(hw);
    }
    return 0;
}

// Decodes the block of `size` bytes from its code bytes.
inline Block decode_block(const std::uint8_t* code, std::uint32_t size) {
    Block b;
    std::uint32_t at = 0;
    while (at + 2 <= size) {
        const std::uint16_t hw = static_cast<std::uint16_t>(code[at] | code[at + 1] << 8);
        if (is_coprocessor(hw) && length(hw) == 4) b.coprocessor = true;
        if (is_cps(hw) || (length(hw) == 4 && at + 4 <= size &&
                           writes_mask(hw, static_cast<std::uint16_t>(code[at + 2] | code[at + 3] << 8))))
            b.writes_mask = true;
        ++b.instructions;
        at += length(hw);
    }
    b.branch_to_self = size == 2 && (code[0] | code[1] << 8) == kBranchToSelf;
    return b;
}

}  // namespace sim::image::thumb
