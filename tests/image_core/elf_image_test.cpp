// What the image core accepts as an LPC1768 image, and the one-line reasons
// it gives for what it refuses.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_files.h"
#include "sim/image/elf_image.h"

namespace {

using sim::image::ElfImage;
using sim::image::ImageError;

constexpr std::uint32_t kStackTop = 0x10008000;
constexpr std::uint32_t kReset = 0x00000101;
constexpr int kVectorWords = 16 + 35;

// A minimal executable: one load segment of `words` at `address`.
struct ElfBuilder {
    unsigned char elf_class = ELFCLASS32;
    std::uint16_t machine = EM_ARM;
    std::uint16_t type = ET_EXEC;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::vector<std::uint32_t> words;
    bool truncate_headers = false;

    ElfBuilder() {
        words.assign(kVectorWords, 0);
        words[0] = kStackTop;
        words[1] = kReset;
        words.resize(0x100 / 4 + 4, 0);  // some code after the table
    }

    std::vector<std::uint8_t> build() const {
        Elf32_Ehdr eh{};
        std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
        eh.e_ident[EI_CLASS] = elf_class;
        eh.e_ident[EI_DATA] = ELFDATA2LSB;
        eh.e_ident[EI_VERSION] = EV_CURRENT;
        eh.e_type = type;
        eh.e_machine = machine;
        eh.e_version = EV_CURRENT;
        eh.e_entry = kReset;
        eh.e_phoff = sizeof(Elf32_Ehdr);
        eh.e_ehsize = sizeof(Elf32_Ehdr);
        eh.e_phentsize = sizeof(Elf32_Phdr);
        eh.e_phnum = 1;
        Elf32_Phdr ph{};
        ph.p_type = PT_LOAD;
        ph.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
        ph.p_vaddr = vaddr;
        ph.p_paddr = paddr;
        ph.p_filesz = ph.p_memsz = static_cast<std::uint32_t>(4 * words.size());
        ph.p_flags = PF_R | PF_X;
        std::vector<std::uint8_t> out;
        auto append = [&out](const void* data, std::size_t bytes) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            for (std::size_t i = 0; i < bytes; ++i) out.push_back(p[i]);
        };
        append(&eh, sizeof eh);
        append(&ph, truncate_headers ? 8 : sizeof ph);
        if (!truncate_headers) append(words.data(), 4 * words.size());
        return out;
    }
};

struct RefusalCase {
    const char* what;
    void (*change)(ElfBuilder&);
    const char* reason;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheReasonInOneLine) {
    ElfBuilder b;
    GetParam().change(b);
    try {
        ElfImage::parse(b.build(), "test.elf");
        FAIL() << "accepted: " << GetParam().what;
    } catch (const ImageError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message, GetParam().reason) << GetParam().what;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, Refusal,
    ::testing::Values(
        RefusalCase{"64-bit", [](ElfBuilder& b) { b.elf_class = ELFCLASS64; },
                    "test.elf is not a 32-bit little-endian ELF file"},
        RefusalCase{"x86-64", [](ElfBuilder& b) { b.machine = EM_X86_64; }, "test.elf is not an ARM image (x86-64)"},
        RefusalCase{"object file", [](ElfBuilder& b) { b.type = ET_REL; },
                    "test.elf is not an executable: it is a relocatable object file"},
        RefusalCase{"truncated", [](ElfBuilder& b) { b.truncate_headers = true; },
                    "test.elf is truncated: program header 0 lies past its end"},
        RefusalCase{"runs outside the map",
                    [](ElfBuilder& b) {
                        b.vaddr = 0x2007C000;
                        b.paddr = 0x2007C000;
                    },
                    "test.elf: segment 0 (0x2007C000 to 0x2007C10F) lies outside flash (512 KiB at 0x00000000) and "
                    "local SRAM (32 KiB at 0x10000000)"},
        RefusalCase{"loads outside the map", [](ElfBuilder& b) { b.paddr = 0x0007FF00; },
                    "test.elf: segment 0 loads at 0x0007FF00 to 0x0008000F, outside flash (512 KiB at 0x00000000) "
                    "and local SRAM (32 KiB at 0x10000000)"},
        RefusalCase{"no vector table",
                    [](ElfBuilder& b) {
                        b.vaddr = 0x1000;
                        b.paddr = 0x1000;
                    },
                    "test.elf has no vector table: flash word 0 at 0x00000000 is not loaded (51 entries expected "
                    "from address 0)"},
        RefusalCase{"short vector table", [](ElfBuilder& b) { b.words.resize(16); },
                    "test.elf has no vector table: flash word 16 at 0x00000040 is not loaded (51 entries expected "
                    "from address 0)"},
        RefusalCase{"stack pointer outside SRAM", [](ElfBuilder& b) { b.words[0] = 0x2007C000; },
                    "test.elf has no vector table: entry 0, the initial stack pointer 0x2007C000, is not a word "
                    "address in local SRAM"},
        RefusalCase{"reset handler in ARM state", [](ElfBuilder& b) { b.words[1] = 0x100; },
                    "test.elf has no vector table: entry 1, the reset handler 0x00000100, is not Thumb code of the "
                    "image"},
        RefusalCase{"reset handler outside the image", [](ElfBuilder& b) { b.words[1] = 0x40001; },
                    "test.elf has no vector table: entry 1, the reset handler 0x00040001, is not Thumb code of the "
                    "image"}));

TEST(ElfImageFile, TheSmallestImageIsAccepted) {
    const ElfImage image = ElfImage::parse(ElfBuilder{}.build(), "test.elf");
    EXPECT_EQ(image.initial_sp(), kStackTop);
    EXPECT_EQ(image.reset_vector(), kReset);
}

TEST(ElfImageFile, AFileThatIsNoElfOrNoFileIsRefused) {
    EXPECT_THROW(
        {
            try {
                ElfImage::parse({'#', '!', '/', 'b', 'i', 'n'}, "script");
            } catch (const ImageError& e) {
                EXPECT_STREQ(e.what(), "script is not an ELF file");
                throw;
            }
        },
        ImageError);
    EXPECT_THROW(
        {
            try {
                ElfImage::load("/nonexistent/Nerifon.elf");
            } catch (const ImageError& e) {
                EXPECT_STREQ(e.what(), "cannot read /nonexistent/Nerifon.elf");
                throw;
            }
        },
        ImageError);
}

TEST(ElfImageFile, TheFirmwareImageLoadsWithItsSymbols) {
    REQUIRE_IMAGE("Nerifon");
    const ElfImage image = ElfImage::load(image_test::image_file("Nerifon").string());
    EXPECT_EQ(image.initial_sp(), kStackTop);
    const auto reset = image.symbols().address_of("ResetISR");
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(image.reset_vector() & ~1u, *reset);
    // Names for messages: demangled, no parameters, no anonymous namespace.
    const auto idle = image.symbols().address_of("prvIdleTask");
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(image.symbols().describe(*idle + 4), "prvIdleTask+0x4");
    EXPECT_EQ(image.symbols().describe(0x10000000), "0x10000000");
}

}  // namespace
