/*
 * Exercises patch on vector tables built in memory: it must store in entry 7 the value that brings
 * entries 0 to 7 to zero modulo 2^32, and refuse images that are too short or whose entry 0 is no
 * RAM address. The tests build an image, patch it in place, then look at the returned result and
 * at the bytes. Refusals are told apart by their error text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vector_checksum.h"

using namespace lpc_checksum;

namespace {

// Entries 1 to 6 get distinct values, 0x102, 0x203 and so on, so a write to the wrong entry is
// noticed. The checksum entry and all after it stay zero.
std::vector<std::uint8_t> table(std::uint32_t sp, std::size_t bytes = kVectorWords * 4) {
    std::vector<std::uint8_t> image(bytes, 0);
    write_word(image, 0, sp);
    for (std::size_t i = 1; i < kChecksumEntry; ++i) {
        write_word(image, i, 0x101u * static_cast<std::uint32_t>(i) + 1);
    }
    return image;
}

}  // namespace

TEST(VectorChecksum, EntriesZeroToSevenAddUpToZero) {
    auto image = table(0x10008000);
    write_word(image, kChecksumEntry, 0xDEADBEEF);  // an old value is replaced
    const auto r = patch(image);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(vector_sum(image), 0u);
    EXPECT_EQ(read_word(image, kChecksumEntry), r.checksum);
    EXPECT_EQ(read_word(image, 1), 0x102u);
}

TEST(VectorChecksum, SumWrapsModulo2To32) {
    std::vector<std::uint8_t> image(kVectorWords * 4, 0xFF);
    // Entry 0 needs a valid stack address, as 0xFFFFFFFF would be refused before any sum is made.
    write_word(image, 0, 0x2007C000);
    ASSERT_TRUE(patch(image).ok);
    EXPECT_EQ(vector_sum(image), 0u);
    // 0x2007C000 + 6 * 0xFFFFFFFF = 0x2007BFFA modulo 2^32.
    EXPECT_EQ(read_word(image, kChecksumEntry), 0u - 0x2007BFFAu);
    // The last byte of the table lies far beyond the checksum entry and must keep its fill.
    EXPECT_EQ(image.back(), 0xFF);
}

TEST(VectorChecksum, KnownImage) {
    // Words of a linked image: stack top, reset, then five handlers.
    const std::uint32_t words[7] = {0x10008000, 0x000000CD, 0x00000115, 0x00000115,
                                    0x00000115, 0x00000115, 0x00000115};
    std::vector<std::uint8_t> image(kVectorWords * 4, 0);
    for (std::size_t i = 0; i < 7; ++i) {
        write_word(image, i, words[i]);
    }
    ASSERT_TRUE(patch(image).ok);
    // The seven words add up to 0x10008000 + 0xCD + 5 * 0x115 = 0x10008636, and 2^32 less that is
    // 0xEFFF79CA.
    EXPECT_EQ(read_word(image, kChecksumEntry), 0xEFFF79CAu);
}

struct StackCase {
    std::uint32_t sp;
    bool accepted;
};

class VectorChecksumStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(VectorChecksumStack, EntryZeroMustBeRam) {
    auto image = table(GetParam().sp);
    const auto before = image;
    const auto r = patch(image);
    EXPECT_EQ(r.ok, GetParam().accepted);
    if (!r.ok) {
        EXPECT_NE(r.error.find("not a RAM address"), std::string::npos) << r.error;
        EXPECT_EQ(image, before);
    }
}

// Each RAM range is tried at both ends and one word outside. The upper end counts as valid, since
// a descending stack starts just past its RAM: 0x10008000 passes and 0x10008004 does not.
INSTANTIATE_TEST_SUITE_P(Ranges, VectorChecksumStack,
                         ::testing::Values(StackCase{0x10000000, true}, StackCase{0x10008000, true},
                                           StackCase{0x0FFFFFFC, false}, StackCase{0x10008004, false},
                                           StackCase{0x2007BFFC, false}, StackCase{0x2007C000, true},
                                           StackCase{0x20084000, true}, StackCase{0x20084004, false},
                                           StackCase{0x00000000, false}, StackCase{0xFFFFFFFF, false}));

TEST(VectorChecksum, RefusesFileShorterThanVectorTable) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{31}, kVectorWords * 4 - 1}) {
        std::vector<std::uint8_t> image(bytes, 0);
        // A good stack pointer is set where it fits, so that length is the sole reason to refuse.
        // The empty image has no room for it.
        if (bytes >= 4) {
            write_word(image, 0, 0x10008000);
        }
        const auto r = patch(image);
        EXPECT_FALSE(r.ok) << bytes;
        EXPECT_NE(r.error.find("too short"), std::string::npos) << r.error;
    }
    auto exact = table(0x10008000, kVectorWords * 4);
    EXPECT_TRUE(patch(exact).ok);
}
