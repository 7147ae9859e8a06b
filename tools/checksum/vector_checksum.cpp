/*
 * Reads and writes a flash image as little-endian 32-bit words, checks that it can begin with a
 * vector table and stores the checksum word. patch does both tests before it changes a byte, so a
 * refused image is left untouched. read_word and write_word do not check their index; patch's
 * length test covers the entries it uses.
 */
#include "vector_checksum.h"

#include <algorithm>
#include <cstdio>

namespace lpc_checksum {

namespace {
std::uint32_t sum_of_entries(std::span<const std::uint8_t> image, std::size_t count) {
    // Unsigned arithmetic wraps modulo 2^32, which is the sum the checksum is defined on.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += read_word(image, i);
    }
    return sum;
}
}  // namespace

std::uint32_t read_word(std::span<const std::uint8_t> image, std::size_t index) {
    // Entry 7 is bytes 28 to 31. The caller must make sure the image reaches that far, as subspan
    // does no checking.
    const auto w = image.subspan(index * 4, 4);
    return static_cast<std::uint32_t>(w[0]) | static_cast<std::uint32_t>(w[1]) << 8 |
           static_cast<std::uint32_t>(w[2]) << 16 | static_cast<std::uint32_t>(w[3]) << 24;
}

void write_word(std::span<std::uint8_t> image, std::size_t index, std::uint32_t value) {
    auto w = image.subspan(index * 4, 4);
    for (int i = 0; i < 4; ++i) {
        w[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t vector_sum(std::span<const std::uint8_t> image) { return sum_of_entries(image, kChecksumEntry + 1); }

PatchResult patch(std::span<std::uint8_t> image) {
    PatchResult result;
    // 51 words of 4 bytes make 204 bytes, the shortest image accepted.
    if (image.size() < kVectorWords * 4) {
        result.error = "file too short for a vector table (" + std::to_string(image.size()) +
                       " bytes, need " + std::to_string(kVectorWords * 4) + ")";
        return result;
    }
    const std::uint32_t sp = read_word(image, 0);
    const bool in_ram = std::any_of(std::begin(kStackRanges), std::end(kStackRanges),
                                    [sp](const RamRange& r) { return sp >= r.first && sp <= r.last; });
    if (!in_ram) {
        char text[80];
        std::snprintf(text, sizeof text, "entry 0 (0x%08X) is not a RAM address", static_cast<unsigned>(sp));
        result.error = text;
        return result;
    }
    // Entry 7 is left out of the sum, so patching twice gives the same word. If entries 0 to 6 add
    // up to 0x10008400, the result is 0xEFFF7C00 and both together wrap to 0.
    result.checksum = 0u - sum_of_entries(image, kChecksumEntry);
    write_word(image, kChecksumEntry, result.checksum);
    result.ok = true;
    return result;
}

}  // namespace lpc_checksum
