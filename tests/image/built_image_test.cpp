// Checks on the files of the chip build, when they exist.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf_file.h"
#include "intel_hex.h"
#include "vector_checksum.h"

namespace {

namespace fs = std::filesystem;
using lpc_checksum::kVectorWords;

// The macro must be a string literal set when the tests are compiled, so one test binary looks in
// one build directory.
const fs::path kDir = NERIFON_IMAGE_DIR;

// One past the end of the 32 KiB that start at 0x10000000. A Cortex-M push lowers the stack
// pointer before it stores, so this address itself is never written.
constexpr std::uint32_t kStackTop = 0x10008000;

// Entries named by system handlers.
const std::array<std::pair<int, const char*>, 9> kSystemEntries{{
    {1, "ResetISR"},
    {2, "NMI_Handler"},
    {3, "HardFault_Handler"},
    {4, "MemManage_Handler"},
    {5, "BusFault_Handler"},
    {6, "UsageFault_Handler"},
    {11, "vPortSVCHandler"},
    {14, "xPortPendSVHandler"},
    {15, "xPortSysTickHandler"},
}};

// The order is the rule here: name n belongs to vector entry 16 + n, so UART0_IRQHandler at index
// 5 is checked against entry 21. Inserting or moving a name shifts the check of those after it.
const std::array<const char*, 35> kIrqNames{
    "WDT_IRQHandler",    "TIMER0_IRQHandler", "TIMER1_IRQHandler", "TIMER2_IRQHandler", "TIMER3_IRQHandler",
    "UART0_IRQHandler",  "UART1_IRQHandler",  "UART2_IRQHandler",  "UART3_IRQHandler",  "PWM1_IRQHandler",
    "I2C0_IRQHandler",   "I2C1_IRQHandler",   "I2C2_IRQHandler",   "SPI_IRQHandler",    "SSP0_IRQHandler",
    "SSP1_IRQHandler",   "PLL0_IRQHandler",   "RTC_IRQHandler",    "EINT0_IRQHandler",  "EINT1_IRQHandler",
    "EINT2_IRQHandler",  "EINT3_IRQHandler",  "ADC_IRQHandler",    "BOD_IRQHandler",    "USB_IRQHandler",
    "CAN_IRQHandler",    "DMA_IRQHandler",    "I2S_IRQHandler",    "ENET_IRQHandler",   "RIT_IRQHandler",
    "MCPWM_IRQHandler",  "QEI_IRQHandler",    "PLL1_IRQHandler",   "USBActivity_IRQHandler",
    "CANActivity_IRQHandler",
};

// A file that cannot be opened gives an empty vector, which the size assertions in the callers
// then report.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BuiltImage : public ::testing::Test {
protected:
    // Both the skip and a failed assertion in SetUp keep the test body from running, so the tests
    // can dereference elf_ without checking it.
    void SetUp() override {
        if (!fs::exists(kDir / "Nerifon.elf")) {
            GTEST_SKIP() << "no chip image in " << kDir;
        }
        auto loaded = ElfFile::load((kDir / "Nerifon.elf").string());
        ASSERT_TRUE(loaded.has_value());
        elf_ = std::move(*loaded);
    }

    // Entry i is read at address 4 * i, which relies on the table being linked at zero. An
    // unreadable entry records a failure and gives 0xFFFFFFFF, so the caller's loop can go on to
    // the rest.
    std::uint32_t entry(int i) const {
        const auto w = elf_->word_at(4 * static_cast<std::uint32_t>(i));
        EXPECT_TRUE(w.has_value()) << "entry " << i;
        return w.value_or(0xFFFFFFFF);
    }

    std::optional<ElfFile> elf_;
};

}  // namespace

TEST_F(BuiltImage, VectorTableAtZeroNamesTheHandlers) {
    EXPECT_EQ(elf_->symbol("g_pfnVectors"), 0u);
    EXPECT_EQ(elf_->symbol_size("g_pfnVectors"), kVectorWords * 4);
    EXPECT_EQ(entry(0), kStackTop);
    EXPECT_EQ(elf_->symbol("_vStackTop"), kStackTop);
    for (const auto& [i, name] : kSystemEntries) {
        // Thumb function symbols carry bit 0 set, as vector entries must, so the two compare
        // without masking. A missing symbol is an empty optional, which equals no number and fails
        // too.
        EXPECT_EQ(elf_->symbol(name), entry(i)) << name;
    }
    // Entry 7 is zero in the ELF file because the checksum is put into the flash image, not into
    // the linked file.
    for (int i : {7, 8, 9, 10, 13}) {
        EXPECT_EQ(entry(i), 0u) << "entry " << i;
    }
    const auto fallback = elf_->symbol("IntDefaultHandler");
    ASSERT_TRUE(fallback.has_value());
    for (std::size_t n = 0; n < kIrqNames.size(); ++n) {
        const int i = 16 + static_cast<int>(n);
        EXPECT_EQ(elf_->symbol(kIrqNames[n]), entry(i)) << kIrqNames[n];
        const std::string name = kIrqNames[n];
        // These three UARTs may have handlers of their own; every other interrupt must still land
        // on IntDefaultHandler.
        if (name != "UART0_IRQHandler" && name != "UART1_IRQHandler" && name != "UART3_IRQHandler") {
            EXPECT_EQ(entry(i), *fallback) << name;
        }
    }
}

TEST_F(BuiltImage, BinAndHexCarryTheChecksum) {
    const auto bin = read_file(kDir / "Nerifon.bin");
    ASSERT_GE(bin.size(), kVectorWords * 4);
    EXPECT_EQ(lpc_checksum::vector_sum(bin), 0u);
    for (std::size_t i = 0; i < kVectorWords; ++i) {
        // The checksum entry is the one word where the flash image and the ELF file differ.
        if (i != lpc_checksum::kChecksumEntry) {
            EXPECT_EQ(lpc_checksum::read_word(bin, i), entry(static_cast<int>(i))) << "entry " << i;
        }
    }

    const auto hex = read_intel_hex((kDir / "Nerifon.hex").string());
    ASSERT_TRUE(hex.has_value()) << "unreadable Nerifon.hex";
    // Comparing whole vectors checks the length as well, and any gap between HEX records must be
    // 0xFF in the binary.
    EXPECT_EQ(*hex, bin);
}

TEST_F(BuiltImage, InitialisedDataImageFollowsTheCode) {
    const auto etext = elf_->symbol("_etext");
    const auto data = elf_->symbol("_data");
    const auto edata = elf_->symbol("_edata");
    const auto bss = elf_->symbol("_bss");
    const auto ebss = elf_->symbol("_ebss");
    ASSERT_TRUE(etext && data && edata && bss && ebss);
    EXPECT_EQ(*data, 0x10000000u);
    EXPECT_LE(*edata, *bss);
    EXPECT_EQ(elf_->symbol("_pvHeapStart"), ebss);
    EXPECT_LE(*ebss, kStackTop);

    const auto bin = read_file(kDir / "Nerifon.bin");
    ASSERT_EQ(bin.size(), *etext + (*edata - *data)) << "the flash image ends with the data image";
    // The same word is looked up twice: in the flash image at its load position after _etext, and
    // in the ELF file at its RAM address. read_word takes a word index, hence the division by 4,
    // which is exact when _etext is a multiple of 4.
    for (std::uint32_t off = 0; off < *edata - *data; off += 4) {
        EXPECT_EQ(lpc_checksum::read_word(bin, (*etext + off) / 4), elf_->word_at(*data + off)) << "offset " << off;
    }
}
