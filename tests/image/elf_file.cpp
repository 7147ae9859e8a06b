/*
 * Loads an ELF file whole, then keeps two things from it: the bytes of its allocated sections by
 * run address, and its defined non-local symbols by name. Loading is one pass over the section
 * headers, after which the lookups work on these copies and the file is no longer needed. Lookups
 * that find nothing give an empty optional.
 */
#include "elf_file.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The offset is tested first so that the subtraction cannot wrap: in a 100-byte file, 16 bytes at
// offset 90 fail because 10 are left. Copying avoids unaligned access, but keeps the byte order,
// so the host must be little-endian as well.
template <typename T>
bool read_at(const std::vector<std::uint8_t>& file, std::size_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

}  // namespace

std::optional<ElfFile> ElfFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    Elf32_Ehdr eh{};
    if (!read_at(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB) {
        return std::nullopt;
    }
    // All headers are read before any is used, because a symbol table may link to a string table
    // that comes later.
    std::vector<Elf32_Shdr> headers(eh.e_shnum);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (!read_at(file, eh.e_shoff + i * eh.e_shentsize, headers[i])) {
            return std::nullopt;
        }
    }

    ElfFile elf;
    for (const auto& sh : headers) {
        // SHT_PROGBITS leaves out .bss, which has no bytes in the file, and SHF_ALLOC leaves out
        // debug data. Initialised data is filed under its RAM address, not its place in flash.
        if (sh.sh_type == SHT_PROGBITS && (sh.sh_flags & SHF_ALLOC) != 0 && sh.sh_offset + sh.sh_size <= file.size()) {
            elf.sections_.push_back({sh.sh_addr, {file.begin() + sh.sh_offset, file.begin() + sh.sh_offset + sh.sh_size}});
        }
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= headers.size()) {
            continue;
        }
        const auto& strtab = headers[sh.sh_link];
        for (std::size_t off = 0; off + sizeof(Elf32_Sym) <= sh.sh_size; off += sizeof(Elf32_Sym)) {
            Elf32_Sym sym{};
            if (!read_at(file, sh.sh_offset + off, sym) || sym.st_name >= strtab.sh_size) {
                continue;
            }
            const char* name = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
            const std::size_t max_len = strtab.sh_size - sym.st_name;
            // The length is capped at the end of the string table, in case the last name has no
            // terminator.
            const std::string text(name, strnlen(name, max_len));
            // Weak symbols pass, so default handlers can be found by name. If a name occurs twice,
            // the later one wins.
            if (!text.empty() && sym.st_shndx != SHN_UNDEF && ELF32_ST_BIND(sym.st_info) != STB_LOCAL) {
                elf.symbols_[text] = {sym.st_value, sym.st_size};
            }
        }
    }
    return elf;
}

std::optional<std::uint32_t> ElfFile::symbol(const std::string& name) const {
    const auto it = symbols_.find(name);
    if (it == symbols_.end()) {
        return std::nullopt;
    }
    return it->second.value;
}

std::optional<std::uint32_t> ElfFile::symbol_size(const std::string& name) const {
    const auto it = symbols_.find(name);
    if (it == symbols_.end()) {
        return std::nullopt;
    }
    return it->second.size;
}

// The four bytes must lie within one section: in a 204-byte section at 0, address 200 works and
// 201 does not.
std::optional<std::uint32_t> ElfFile::word_at(std::uint32_t address) const {
    for (const auto& s : sections_) {
        if (address >= s.address && address - s.address + 4 <= s.bytes.size()) {
            const auto* p = s.bytes.data() + (address - s.address);
            return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
    }
    return std::nullopt;
}
