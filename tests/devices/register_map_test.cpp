// The chip's register tables and the board's models agree: every block is
// mapped where its table says, every row's offset is locked to the manual's
// address of an instance that has the row, every register is decoded under
// its name at its address, and reads its reset value after reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chip/register_map.h"
#include "sim/board/board.h"
#include "sim/bus/register_block.h"

namespace {

using chip::BLOCKS;

const chip::block_info* block_at(std::uint32_t base) {
    for (const chip::block_info& b : BLOCKS)
        if (b.base == base) return &b;
    return nullptr;
}

bool has_row(const chip::block_info& b, const char* name) {
    return std::any_of(b.registers, b.registers + b.count, [&](const chip::reg_info& r) { return std::string(r.name) == name; });
}

std::string element_name(const chip::reg_info& r, unsigned n) { return r.count > 1 ? r.name + std::to_string(n) : r.name; }

TEST(RegisterMap, EveryBlockIsMappedAsItsTableSays) {
    sim::Board board;
    for (const chip::block_info& b : BLOCKS) {
        std::uint32_t base = 0, size = 0;
        ASSERT_TRUE(board.bus().find_block(b.name, base, size)) << b.name;
        EXPECT_EQ(base, b.base) << b.name;
        EXPECT_EQ(size, b.window) << b.name;
        EXPECT_NE(dynamic_cast<sim::RegisterBlock*>(board.bus().device_at(b.base)), nullptr) << b.name;
    }
}

TEST(RegisterMap, EveryOffsetIsLockedToAnInstanceWithTheRow) {
    for (const chip::block_info& b : BLOCKS) {
        for (const chip::reg_info& r : std::span(b.registers, b.count)) {
            const chip::block_info* locked_in = block_at(r.locked - r.offset);
            ASSERT_NE(locked_in, nullptr) << b.name << " " << r.name << ": its address names no block";
            EXPECT_TRUE(has_row(*locked_in, r.name)) << b.name << " " << r.name << " locked in " << locked_in->name;
        }
    }
}

TEST(RegisterMap, EveryRegisterIsDecodedUnderItsName) {
    sim::Board board;
    for (const chip::block_info& b : BLOCKS) {
        const auto* model = dynamic_cast<const sim::RegisterBlock*>(board.bus().device_at(b.base));
        ASSERT_NE(model, nullptr) << b.name;
        EXPECT_EQ(model->table().data(), b.registers) << b.name;
        for (const chip::reg_info& r : std::span(b.registers, b.count)) {
            // Byte-wide arrays (IPR) are named by the word that holds them.
            const unsigned per_word = r.width < 4 ? 4u / r.width : 1u;
            for (unsigned n = 0; n < r.count; n += per_word) {
                const std::uint32_t offset = r.offset + n * r.width;
                const auto rows = model->rows_at(offset);
                EXPECT_NE(std::find(rows.begin(), rows.end(), &r), rows.end()) << b.name << " " << element_name(r, n);
                const std::string label = board.bus().register_label(b.base + offset);
                // Banked registers (DLL, DLM) are named by the bank selected now.
                if (rows.size() == 1) {
                    EXPECT_EQ(label, std::string(b.name) + " " + element_name(r, n / per_word));
                }
            }
        }
    }
}

// What the pins or the world decide, not the register.
bool set_by_the_world(const chip::block_info& b, const chip::reg_info& r) {
    return std::string(b.name) == "GPIO0" && std::string(r.name) == "FIO0PIN";
}

TEST(RegisterMap, EveryRegisterReadsItsResetValue) {
    sim::Board board;
    std::uint32_t all_on = ~0u;
    ASSERT_FALSE(board.bus().write(0, lpc17xx::PCONP.address, 4, all_on));
    for (const chip::block_info& b : BLOCKS) {
        for (const chip::reg_info& r : std::span(b.registers, b.count)) {
            if (r.policy == chip::access::wo || set_by_the_world(b, r)) continue;
            const bool shows_pconp = std::string(r.name) == "PCONP";
            const bool latched = std::string(r.name) == "DLL" || std::string(r.name) == "DLM";
            const std::uint32_t lcr = b.base + lpc17xx::UART0.LCR.address - lpc17xx::LPC_UART0_BASE;
            if (latched) {
                ASSERT_FALSE(board.bus().write(0, lcr, 1, lpc17xx::UART_LCR_DLAB));
            }
            for (unsigned n = 0; n < r.count; ++n) {
                std::uint32_t value = 0;
                ASSERT_FALSE(board.bus().read(0, b.base + r.offset + n * r.width, r.width, value)) << r.name;
                EXPECT_EQ(value, shows_pconp ? all_on : r.reset) << b.name << " " << element_name(r, n);
            }
            if (latched) {
                ASSERT_FALSE(board.bus().write(0, lcr, 1, 0));
            }
        }
    }
}

}  // namespace
