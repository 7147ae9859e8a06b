// The LPC17xx boot ROM's vector table checksum: entry 7 holds the two's
// complement of the sum of entries 0 to 6, so that entries 0..7 add up to 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace lpc_checksum {

inline constexpr std::size_t kVectorWords = 51;
inline constexpr std::size_t kChecksumEntry = 7;

struct RamRange {
    std::uint32_t first;
    std::uint32_t last;  // inclusive: an empty full-descending stack starts here
};
// Local SRAM and AHB SRAM of the LPC1768.
inline constexpr RamRange kStackRanges[] = {
    {0x10000000, 0x10008000},
    {0x2007C000, 0x20084000},
};

std::uint32_t read_word(std::span<const std::uint8_t> image, std::size_t index);
void write_word(std::span<std::uint8_t> image, std::size_t index, std::uint32_t value);

// Sum of entries 0..7 modulo 2^32 (0 for a patched image).
std::uint32_t vector_sum(std::span<const std::uint8_t> image);

struct PatchResult {
    bool ok = false;
    std::uint32_t checksum = 0;
    std::string error;
};

// Checks that the image starts with a vector table and fills in entry 7.
PatchResult patch(std::span<std::uint8_t> image);

}  // namespace lpc_checksum
