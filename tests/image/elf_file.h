// Minimal reader of 32-bit little-endian ELF files: symbols and the bytes of
// loaded sections by address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ElfFile {
public:
    // Empty optional when the file is missing or not an ELF32 file.
    static std::optional<ElfFile> load(const std::string& path);

    std::optional<std::uint32_t> symbol(const std::string& name) const;
    std::optional<std::uint32_t> symbol_size(const std::string& name) const;
    std::optional<std::uint32_t> word_at(std::uint32_t address) const;

private:
    struct Section {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Section> sections_;
    struct Symbol {
        std::uint32_t value;
        std::uint32_t size;
    };
    std::map<std::string, Symbol> symbols_;
};
