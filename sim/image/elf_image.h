// An LPC1768 image read from an ELF file, checked against the chip's memory
// map: what a flash programmer would write, and its symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chip/memory_map.h"
#include "sim/image/symbols.h"

namespace sim::image {

// The reason an image is refused, in one line.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MemoryRegion {
    std::uint32_t base;
    std::uint32_t size;
    const char* name;
    bool contains(std::uint32_t address, std::uint32_t bytes = 1) const {
        return address >= base && bytes <= size && address - base <= size - bytes;
    }
};

inline constexpr MemoryRegion kFlash{lpc17xx::LPC_FLASH_BASE, lpc17xx::LPC_FLASH_SIZE, "flash"};
inline constexpr MemoryRegion kSram{lpc17xx::LPC_RAM_BASE, lpc17xx::LPC_RAM_SIZE, "local SRAM"};

// Entries of the vector table: 16 of the core, then the chip's interrupts.
inline constexpr int kVectorEntries = 16 + lpc17xx::LPC_IRQ_COUNT;

struct LoadSegment {
    std::uint32_t address;  // where the bytes are written (the load address)
    std::vector<std::uint8_t> bytes;
};

class ElfImage {
public:
    // Throws ImageError when the file cannot be read, is no ARM executable,
    // does not fit flash and local SRAM, or has no vector table at 0.
    static ElfImage load(const std::string& path);
    static ElfImage parse(const std::vector<std::uint8_t>& file, const std::string& name);

    const std::string& name() const { return name_; }
    const std::vector<LoadSegment>& segments() const { return segments_; }
    const SymbolTable& symbols() const { return symbols_; }
    // The loaded word at an address, if a segment holds all four bytes.
    std::optional<std::uint32_t> word_at(std::uint32_t address) const;
    std::uint32_t initial_sp() const { return *word_at(kFlash.base); }
    std::uint32_t reset_vector() const { return *word_at(kFlash.base + 4); }

private:
    std::string name_;
    std::vector<LoadSegment> segments_;
    SymbolTable symbols_;
};

}  // namespace sim::image
