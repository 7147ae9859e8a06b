#include "sim/image/elf_image.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace sim::image {

namespace {

template <typename T>
bool read_at(const std::vector<std::uint8_t>& file, std::uint64_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

bool span_in_file(const std::vector<std::uint8_t>& file, std::uint64_t offset, std::uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
}

std::string machine_name(unsigned machine) {
    switch (machine) {
        case EM_386: return "x86";
        case EM_X86_64: return "x86-64";
        case EM_AARCH64: return "AArch64";
        case EM_RISCV: return "RISC-V";
        case EM_MIPS: return "MIPS";
        case EM_PPC: return "PowerPC";
        default: return "machine " + std::to_string(machine);
    }
}

std::string type_name(unsigned type) {
    switch (type) {
        case ET_REL: return "a relocatable object file";
        case ET_DYN: return "a shared object";
        case ET_CORE: return "a core dump";
        default: return "of ELF type " + std::to_string(type);
    }
}

bool in_memory_map(std::uint32_t address, std::uint64_t bytes) {
    if (bytes == 0) return true;
    if (bytes > 0xFFFFFFFFull) return false;
    const auto n = static_cast<std::uint32_t>(bytes);
    return kFlash.contains(address, n) || kSram.contains(address, n);
}

std::string range_text(std::uint32_t address, std::uint64_t bytes) {
    const std::uint64_t end = address + (bytes == 0 ? 0 : bytes - 1);
    return hex32(address) + " to " + hex32(static_cast<std::uint32_t>(end > 0xFFFFFFFFull ? 0xFFFFFFFFull : end));
}

const char* const kMapText = "flash (512 KiB at 0x00000000) and local SRAM (32 KiB at 0x10000000)";

void read_symbols(const std::vector<std::uint8_t>& file, const std::vector<Elf32_Shdr>& sections, SymbolTable& table) {
    for (const Elf32_Shdr& sh : sections) {
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
        const Elf32_Shdr& strtab = sections[sh.sh_link];
        if (!span_in_file(file, sh.sh_offset, sh.sh_size) || !span_in_file(file, strtab.sh_offset, strtab.sh_size))
            continue;
        for (std::uint64_t off = 0; off + sizeof(Elf32_Sym) <= sh.sh_size; off += sizeof(Elf32_Sym)) {
            Elf32_Sym sym{};
            if (!read_at(file, sh.sh_offset + off, sym) || sym.st_name >= strtab.sh_size) continue;
            const int type = ELF32_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE)) continue;
            const char* text = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
            const std::string raw(text, strnlen(text, strtab.sh_size - sym.st_name));
            // Mapping symbols ($t, $d) mark code and data, they name nothing.
            if (raw.empty() || raw[0] == '$') continue;
            Symbol s;
            s.function = type == STT_FUNC;
            s.address = s.function ? (sym.st_value & ~1u) : sym.st_value;
            s.size = sym.st_size;
            s.name = readable_name(raw);
            table.add(std::move(s));
        }
    }
    table.finish();
}

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImageError("cannot read " + path);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse(file, path);
}

ElfImage ElfImage::parse(const std::vector<std::uint8_t>& file, const std::string& name) {
    Elf32_Ehdr eh{};
    if (!read_at(file, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        throw ImageError(name + " is not an ELF file");
    if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        throw ImageError(name + " is not a 32-bit little-endian ELF file");
    if (eh.e_machine != EM_ARM) throw ImageError(name + " is not an ARM image (" + machine_name(eh.e_machine) + ")");
    if (eh.e_type != ET_EXEC) throw ImageError(name + " is not an executable: it is " + type_name(eh.e_type));
    if (eh.e_phnum == 0) throw ImageError(name + " has no program headers: nothing to load");

    ElfImage image;
    image.name_ = name;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf32_Phdr ph{};
        if (eh.e_phentsize < sizeof(Elf32_Phdr) ||
            !read_at(file, eh.e_phoff + static_cast<std::uint64_t>(i) * eh.e_phentsize, ph))
            throw ImageError(name + " is truncated: program header " + std::to_string(i) + " lies past its end");
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        if (!span_in_file(file, ph.p_offset, ph.p_filesz))
            throw ImageError(name + " is truncated: segment " + std::to_string(i) + " lies past its end");
        // Where it runs and where it is written must both be on the chip.
        if (!in_memory_map(ph.p_vaddr, ph.p_memsz))
            throw ImageError(name + ": segment " + std::to_string(i) + " (" + range_text(ph.p_vaddr, ph.p_memsz) +
                             ") lies outside " + kMapText);
        if (!in_memory_map(ph.p_paddr, ph.p_filesz))
            throw ImageError(name + ": segment " + std::to_string(i) + " loads at " +
                             range_text(ph.p_paddr, ph.p_filesz) + ", outside " + kMapText);
        if (ph.p_filesz == 0) continue;
        image.segments_.push_back(
            {ph.p_paddr, {file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz}});
    }

    for (int entry = 0; entry < kVectorEntries; ++entry) {
        const auto address = static_cast<std::uint32_t>(kFlash.base + 4 * entry);
        if (!image.word_at(address))
            throw ImageError(name + " has no vector table: flash word " + std::to_string(entry) + " at " +
                             hex32(address) + " is not loaded (" + std::to_string(kVectorEntries) +
                             " entries expected from address 0)");
    }
    const std::uint32_t sp = image.initial_sp();
    if (sp <= kSram.base || sp > kSram.base + kSram.size || (sp & 3) != 0)
        throw ImageError(name + " has no vector table: entry 0, the initial stack pointer " + hex32(sp) +
                         ", is not a word address in local SRAM");
    const std::uint32_t reset = image.reset_vector();
    if ((reset & 1) == 0 || !image.word_at(reset & ~3u))
        throw ImageError(name + " has no vector table: entry 1, the reset handler " + hex32(reset) +
                         ", is not Thumb code of the image");

    std::vector<Elf32_Shdr> sections;
    for (unsigned i = 0; i < eh.e_shnum && eh.e_shentsize >= sizeof(Elf32_Shdr); ++i) {
        Elf32_Shdr sh{};
        if (!read_at(file, eh.e_shoff + static_cast<std::uint64_t>(i) * eh.e_shentsize, sh)) break;
        sections.push_back(sh);
    }
    read_symbols(file, sections, image.symbols_);
    return image;
}

std::optional<std::uint32_t> ElfImage::word_at(std::uint32_t address) const {
    for (const LoadSegment& s : segments_) {
        if (address >= s.address && address - s.address < s.bytes.size() && s.bytes.size() - (address - s.address) >= 4) {
            const std::uint8_t* p = s.bytes.data() + (address - s.address);
            return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
    }
    return std::nullopt;
}

}  // namespace sim::image
