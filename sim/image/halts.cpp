// The messages of a halted core: the cause, the PC, LR and the functions
// around them.
#include <cstdio>
#include <cstring>

#include "sim/image/image_core.h"

namespace sim::image {

namespace {
constexpr std::uint32_t kExcReturnPrefix = 0xFFFFFFF0;
constexpr int kBusFaultEnable = 17, kUsageFaultEnable = 18;

const char* access_text(int type) {
    switch (type) {
        case UC_MEM_READ:
        case UC_MEM_READ_UNMAPPED:
        case UC_MEM_READ_PROT: return "read";
        case UC_MEM_WRITE:
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT: return "write";
        default: return "instruction fetch";
    }
}

// Blocks of the LPC1768's memory map besides flash and local SRAM: an access
// there works on the chip, the board just has no model of it.
struct ChipRegion {
    std::uint32_t base;
    std::uint32_t size;
    const char* name;
};
constexpr ChipRegion kChipRegions[] = {
    {0x1FFF0000, 0x2000, "boot ROM"},
    {0x2007C000, 0x8000, "AHB SRAM"},
    {0x2009C000, 0x4000, "GPIO"},
    {0x40000000, 0x80000, "APB0 peripherals"},
    {0x40080000, 0x80000, "APB1 peripherals"},
    {0x50000000, 0x200000, "AHB peripherals"},
    {0xE0000000, 0x100000, "private peripheral bus"},
};

const ChipRegion* chip_region(std::uint32_t address) {
    for (const ChipRegion& r : kChipRegions) {
        if (address - r.base < r.size) return &r;
    }
    return nullptr;
}

bool is_write(int type) { return type == UC_MEM_WRITE || type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT; }
}  // namespace

std::string ImageCore::instruction_text(std::uint32_t pc) const {
    char buf[16];
    const std::uint16_t first = halfword(pc);
    if (thumb::length(first) == 4)
        std::snprintf(buf, sizeof buf, "0x%04X%04X", first, halfword(pc + 2));
    else
        std::snprintf(buf, sizeof buf, "0x%04X", first);
    return buf;
}

std::string ImageCore::where(std::uint32_t address) const { return image_.symbols().describe(address); }

std::string ImageCore::location(std::uint32_t pc, std::uint32_t lr) const {
    std::string out = "PC " + hex32(pc) + " (" + where(pc) + "), LR " + hex32(lr);
    if ((lr & kExcReturnPrefix) == kExcReturnPrefix)
        out += " (exception return)";
    else
        out += " (" + image_.symbols().describe_return(lr & ~1u) + ")";
    return out;
}

// Configurable faults escalate to HardFault while their SHCSR enable is clear.
std::string ImageCore::fault_name(const char* fault, int enable_bit) const {
    if ((board_.scb().shcsr() >> enable_bit) & 1u) return fault;
    return std::string(fault) + " escalated to HardFault";
}

void ImageCore::halt(std::string reason) {
    board_.halt(std::move(reason));
    stop_requested_ = true;
    uc_.stop();
}

void ImageCore::halt_at(const std::string& cause, std::uint32_t pc, std::uint32_t lr) {
    halt_pc_ = pc;
    halt(cause + "; " + location(pc, lr));
}

// Memory callbacks see the PC of the block only.
void ImageCore::halt_in_block(const std::string& cause) {
    halt_pc_ = block_;
    const std::uint32_t lr = uc_.reg(UC_ARM_REG_LR);
    halt(cause + "; PC in the block from " + hex32(block_) + " (" + where(block_) + "), LR " + hex32(lr) + " (" +
         image_.symbols().describe_return(lr & ~1u) + ")");
}

void ImageCore::halt_on_error(uc_err err) {
    std::uint32_t pc = uc_.reg(UC_ARM_REG_PC);
    const std::uint32_t lr = uc_.reg(UC_ARM_REG_LR);
    switch (err) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_WRITE_PROT:
        case UC_ERR_FETCH_PROT: {
            const bool fetch = err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT;
            std::string cause = fault_name("BusFault", kBusFaultEnable);
            const std::string width = std::to_string(8 * bad_.size) + "-bit ";
            if (err == UC_ERR_WRITE_PROT)
                cause += ": " + width + "write to flash at " + hex32(bad_.address) + ", which the core cannot write";
            else if (fetch && bad_.address >= stack_base_ && kSram.contains(bad_.address))
                cause = "instruction fetch from the main stack at " + hex32(bad_.address) +
                        ", where the image core does not execute code";
            else if (fetch)
                cause += ": instruction fetch from " + hex32(bad_.address) + ", where nothing is mapped";
            else if (const ChipRegion* region = chip_region(bad_.address))
                cause = "unmodelled access: " + width + access_text(bad_.type) + " of " + hex32(bad_.address) +
                        " in the chip's " + region->name + ", which the board does not model";
            else
                cause += ": " + width + access_text(bad_.type) + " of unmapped address " + hex32(bad_.address);
            if (fetch || err == UC_ERR_WRITE_PROT) {
                halt_at(cause, fetch ? bad_.address : pc, lr);
                return;
            }
            // Unicorn leaves the PC at the start of the block.
            if (const auto exact = locate_bad_access(block_)) {
                halt_at(cause, *exact, lr);
                return;
            }
            halt_in_block(cause);
            return;
        }
        case UC_ERR_INSN_INVALID:
            halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (UNDEFINSTR): undefined instruction " +
                        instruction_text(pc),
                    pc, lr);
            return;
        case UC_ERR_EXCEPTION:
            halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (INVSTATE): execution left the Thumb state", pc, lr);
            return;
        case UC_ERR_READ_UNALIGNED:
        case UC_ERR_WRITE_UNALIGNED:
        case UC_ERR_FETCH_UNALIGNED:
            halt_at(fault_name("UsageFault", kUsageFaultEnable) + " (UNALIGNED): unaligned access", pc, lr);
            return;
        default:
            halt_at(std::string("the emulator stopped: ") + uc_strerror(err), pc, lr);
            return;
    }
}

// The instruction of the block that made the bad access: each one is run
// alone from the registers as the fault left them (those before the faulting
// instruction), RAM restored after each try.
std::optional<std::uint32_t> ImageCore::locate_bad_access(std::uint32_t block) {
    const BadAccess wanted = bad_;
    if (!wanted.seen) return std::nullopt;
    uc_context* context = nullptr;
    if (uc_context_alloc(uc_.get(), &context) != UC_ERR_OK) return std::nullopt;
    uc_context_save(uc_.get(), context);
    const std::vector<std::uint8_t> ram = sram_;
    // Translated blocks run whole; new ones stop after each instruction.
    uc_ctl_remove_cache(uc_.get(), block, block + block_size_);
    probing_ = true;
    std::optional<std::uint32_t> found;
    for (std::uint32_t at = block; at < block + block_size_ && !found; at += thumb::length(halfword(at))) {
        uc_context_restore(uc_.get(), context);
        bad_ = {};
        uc_emu_start(uc_.get(), at | 1u, 0, 0, 1);
        if (bad_.seen && bad_.address == wanted.address && is_write(bad_.type) == is_write(wanted.type)) found = at;
        std::memcpy(sram_.data(), ram.data(), ram.size());
    }
    uc_context_restore(uc_.get(), context);
    uc_context_free(context);
    probing_ = false;
    bad_ = wanted;
    return found;
}

}  // namespace sim::image
