/*
 * Builds the slot tables that the inline read and write in the header dispatch through. The
 * constructor makes one slot per 32-bit word for each bank, and each definition then finds its
 * table row with row_of and copies its callable into the slots the row covers. Lane and
 * unimplemented-bit settings are kept per row as well as per slot, so they may be declared before
 * or after the read and write they affect. check_every_row_defined ends that phase. The remaining
 * methods turn slots back into rows for names and messages.
 */
#include "sim/bus/register_block.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {
// The index is the word's position within the row: a two-element array named ISER gives "ISER1"
// for index 1, while a single register keeps its bare name.
std::string element_name(const chip::reg_info& row, unsigned index) {
    return row.count > 1 ? row.name + std::to_string(index) : std::string(row.name);
}
}  // namespace

// widths_mask_ becomes 0x10 for word-only blocks and 0x12 when byte accesses are allowed too, so
// decode can test bit 1 << width directly.
RegisterBlock::RegisterBlock(std::string name, std::uint32_t base, std::span<const chip::reg_info> table,
                             Widths widths, int banks)
    : name_(std::move(name)),
      base_(base),
      table_(table),
      widths_mask_(widths == Widths::word ? 1u << 4 : (1u << 1) | (1u << 4)),
      lane_rows_(table.size()),
      has_read_(table.size()),
      has_write_(table.size()),
      unimplemented_names_(table.size()),
      unimplemented_bits_(table.size()) {
    // The end of the furthest row, rounded up to whole words: a 4-byte row of 3 elements at offset
    // 0x10 ends at 0x1C and needs 7 words.
    for (const chip::reg_info& r : table_)
        words_ = std::max(words_, (r.offset + std::uint32_t{r.width} * r.count + kWordBytes - 1) / kWordBytes);
    // select_bank keeps a raw pointer into these vectors, so they must have their final size
    // before it is called and must not be resized afterwards.
    banks_.assign(static_cast<std::size_t>(banks), std::vector<Slot>(words_));
    select_bank(0);
}

// Offset, width, policy and array-ness must all match, because rows may share an offset and differ
// only in access. Exactly one row may fit; table_.size() stands for "none found yet".
std::size_t RegisterBlock::row_of(std::uint32_t address, unsigned width, chip::access policy, bool array) const {
    const std::uint32_t offset = address - base_;
    std::size_t found = table_.size();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const chip::reg_info& r = table_[i];
        if (r.offset != offset || r.width != width || r.policy != policy || (r.count > 1) != array) continue;
        if (found != table_.size()) throw std::logic_error(name_ + ": two rows fit the register at " + std::to_string(offset));
        found = i;
    }
    if (found == table_.size())
        throw std::logic_error(name_ + ": no row of the block's table is the register at offset " + std::to_string(offset));
    return found;
}

// Calls fn with each word slot of the row and that word's index in the row. A two-element word
// array at offset 0x100 visits words 64 and 65 with indexes 0 and 1.
template <typename Fn>
void RegisterBlock::for_each_slot(std::size_t row, int bank, Fn fn) {
    const chip::reg_info& r = table_[row];
    const std::uint32_t first = r.offset / kWordBytes;
    const std::uint32_t last = (r.offset + std::uint32_t{r.width} * r.count - 1) / kWordBytes;
    for (std::size_t b = 0; b < banks_.size(); ++b) {
        if (bank != kEveryBank && static_cast<std::size_t>(bank) != b) continue;
        for (std::uint32_t w = first; w <= last; ++w) fn(banks_[b][w], static_cast<std::uint16_t>(w - first));
    }
}

void RegisterBlock::set_read(std::size_t row, int bank, Read fn) {
    for_each_slot(row, bank, [&](Slot& s, std::uint16_t index) {
        // A slot holds one read, so a second definition, or another readable row on the same word
        // and bank, is refused here.
        if (s.read) throw std::logic_error(name_ + ": two reads for " + table_[row].name);
        s.read = fn;
        s.read_row = static_cast<std::int16_t>(row);
        s.index = index;
        s.lanes = lane_rows_[row];
    });
    // Recorded per row, not per bank: a definition in a single bank satisfies
    // check_every_row_defined.
    has_read_[row] = true;
}

void RegisterBlock::set_write(std::size_t row, int bank, Write fn) {
    for_each_slot(row, bank, [&](Slot& s, std::uint16_t index) {
        if (s.write) throw std::logic_error(name_ + ": two writes for " + table_[row].name);
        s.write = fn;
        s.write_row = static_cast<std::int16_t>(row);
        // index and lanes belong to the slot, not to one direction, so a read row and a write row
        // that share a word must agree on them.
        s.index = index;
        s.lanes = lane_rows_[row];
        s.unimplemented = unimplemented_bits_[row];
    });
    has_write_[row] = true;
}

void RegisterBlock::set_lanes(std::size_t row) {
    // Kept for reads and writes defined later; the loop below updates the slots already filled.
    lane_rows_[row] = true;
    for_each_slot(row, kEveryBank, [&](Slot& s, std::uint16_t) {
        if (s.read_row == static_cast<std::int16_t>(row) || s.write_row == static_cast<std::int16_t>(row)) s.lanes = true;
    });
}

void RegisterBlock::set_unimplemented(std::size_t row, std::uint32_t bits, const char* name) {
    // Only the pointer is stored, so the name must outlive the block, as a string literal does.
    unimplemented_names_[row] = name;
    unimplemented_bits_[row] = bits;
    any_unimplemented_ = true;
    for_each_slot(row, kEveryBank, [&](Slot& s, std::uint16_t) {
        if (s.write_row == static_cast<std::int16_t>(row)) s.unimplemented = bits;
    });
}

// "FLASHCFG written with 0x00004000: bits 11:0 must keep their value 0x03A"
void RegisterBlock::halt_on_unimplemented(const Slot& s, std::uint32_t value) const {
    const chip::reg_info& row = table_[static_cast<std::size_t>(s.write_row)];
    // The mask must not be zero, since both builtins are undefined for zero; write checks this
    // before calling. A mask of 0xFFF gives high 11 and low 0.
    const int high = 31 - __builtin_clz(s.unimplemented), low = __builtin_ctz(s.unimplemented);
    const std::string bits = high == low ? "bit " + std::to_string(low) : "bits " + std::to_string(high) + ":" + std::to_string(low);
    const char* name = unimplemented_names_[static_cast<std::size_t>(s.write_row)];
    char text[160];
    // The reset value gets one hex digit per started group of four bits: bits 11:0 give 11 / 4 + 1
    // = 3 digits.
    std::snprintf(text, sizeof text, "%s written with 0x%08X: %s%s must keep %s value 0x%0*X", row.name, value,
                  name != nullptr ? (std::string(name) + ", ").c_str() : "",
                  name != nullptr ? (bits + ", is not modelled and").c_str() : bits.c_str(), name != nullptr ? "its" : "their",
                  (high - low) / 4 + 1, (row.reset & s.unimplemented) >> low);
    halt_(text);
}

void RegisterBlock::check_every_row_defined() const {
    // Names are collected first, so one exception lists all the incomplete rows.
    std::string missing;
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const bool read_due = table_[i].policy != chip::access::wo;
        const bool write_due = table_[i].policy != chip::access::ro;
        if ((read_due && !has_read_[i]) || (write_due && !has_write_[i])) missing += std::string(" ") + table_[i].name;
    }
    if (!missing.empty()) throw std::logic_error(name_ + ": no behaviour for" + missing);
    // write calls halt_ without testing it, so halt_with has to come before this check when a row
    // has unimplemented bits.
    if (!halt_ && any_unimplemented_) throw std::logic_error(name_ + ": unimplemented bits, and no halt to report them");
}

std::string RegisterBlock::register_name(std::uint32_t offset) const {
    const std::uint32_t word = offset / kWordBytes;
    if (word >= words_) return {};
    const Slot& s = slots_[word];
    // Only byte-lane registers answer at the bytes inside their word.
    if (!s.lanes && offset % kWordBytes != 0) return {};
    const std::string read = s.read_row < 0 ? std::string{} : element_name(table_[s.read_row], s.index);
    const std::string written = s.write_row < 0 ? std::string{} : element_name(table_[s.write_row], s.index);
    // A name pair is given only when the read row and the written row differ.
    if (read.empty() || written.empty() || read == written) return read.empty() ? written : read;
    return read + "/" + written;
}

// Looks through all banks, not just the selected one, and lists a row once even if it is both read
// and written or present in several banks. The byte within the word is ignored.
std::vector<const chip::reg_info*> RegisterBlock::rows_at(std::uint32_t offset) const {
    std::vector<const chip::reg_info*> rows;
    const std::uint32_t word = offset / kWordBytes;
    if (word >= words_) return rows;
    for (const std::vector<Slot>& bank : banks_) {
        for (const std::int16_t row : {bank[word].read_row, bank[word].write_row}) {
            if (row < 0) continue;
            const chip::reg_info* r = &table_[static_cast<std::size_t>(row)];
            if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
    }
    return rows;
}

}  // namespace sim
