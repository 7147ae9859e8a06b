// Typed register descriptors: address, access width and access policy in the
// type. On the chip a read or write is one volatile access; on the host it is
// a call into the virtual board's bus.
//
// Each block header lists its registers once, one row each:
//
//     X(ctx, name, offset, width in bits, access, reset value, count, address)
//
// count > 1 makes an array of registers one width apart (ISER0 to ISER7);
// address is the user manual's address of the row's first register in the
// block's first instance, which locks the offset: CHIP_LOCK checks every row.
// The firmware's descriptors (CHIP_DESCRIPTOR) and the board's tables
// (CHIP_REG_INFO) are made from the same rows. ctx is the base address and a
// prefix of the descriptors' names.
#pragma once

#include <stdint.h>

#if !defined(CHIP_TARGET) && !defined(CHIP_HOST)
#error "build must define CHIP_TARGET or CHIP_HOST"
#endif

namespace chip {

enum class access { ro, wo, rw };

#if defined(CHIP_HOST)
// Host back end, provided by the virtual board.
uint32_t bus_read(uint32_t address, unsigned width_bytes);
void bus_write(uint32_t address, unsigned width_bytes, uint32_t value);
#endif

template <typename T, access A = access::rw>
struct reg {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "register width");
    using value_type = T;
    static constexpr access policy = A;
    uint32_t address;

    T read() const {
        static_assert(A != access::wo, "write-only register");
#if defined(CHIP_TARGET)
        return *reinterpret_cast<volatile T*>(address);
#else
        return static_cast<T>(bus_read(address, sizeof(T)));
#endif
    }

    void write(T value) const {
        static_assert(A != access::ro, "read-only register");
#if defined(CHIP_TARGET)
        *reinterpret_cast<volatile T*>(address) = value;
#else
        bus_write(address, sizeof(T), value);
#endif
    }

    // Read-modify-write of the whole register.
    void set(T mask) const { write(static_cast<T>(read() | mask)); }
    void clear(T mask) const { write(static_cast<T>(read() & static_cast<T>(~mask))); }
};

template <access A = access::rw> using reg8 = reg<uint8_t, A>;
template <access A = access::rw> using reg16 = reg<uint16_t, A>;
template <access A = access::rw> using reg32 = reg<uint32_t, A>;

// An array of registers of one kind, element n at Address + n * width. The
// address is the type's, so an element's address folds as a constant would.
template <typename T, access A, uint32_t Address>
struct reg_array {
    using element = reg<T, A>;
    static constexpr uint32_t address = Address;
    constexpr element operator()(uint32_t n) const { return {Address + static_cast<uint32_t>(sizeof(T)) * n}; }
};

// The descriptor of a row: one register, or an array of them.
template <typename T, access A, unsigned Count, uint32_t Address>
constexpr auto describe() {
    if constexpr (Count == 1) {
        return reg<T, A>{Address};
    } else {
        return reg_array<T, A, Address>{};
    }
}

// A row of a block's table as the board's models and the tests read it.
struct reg_info {
    const char* name;
    uint32_t offset;
    uint8_t width;  // bytes
    access policy;
    uint32_t reset;
    uint16_t count;
    uint32_t locked;  // the manual's address in the block's first instance
};

}  // namespace chip

// X callbacks for a block's rows; ctx is (base, prefix). A block of several
// instances (the UARTs) is a struct of single registers made per base.
#define CHIP_DESCRIPTOR(base, prefix, name, offset, bits, acc, reset, count, locked) \
    inline constexpr auto prefix##name = ::chip::describe<uint##bits##_t, ::chip::access::acc, count, (base) + (offset)>();
#define CHIP_LOCK(base, prefix, name, offset, bits, acc, reset, count, locked) \
    static_assert((base) + (offset) == (locked), #name " is not at the address the manual gives");
#define CHIP_MEMBER(base, prefix, name, offset, bits, acc, reset, count, locked) \
    static_assert((count) == 1, #name ": an instance's struct holds single registers");      \
    ::chip::reg<uint##bits##_t, ::chip::access::acc> name; /* NOLINT(bugprone-macro-parentheses): a member's name */
#define CHIP_MEMBER_AT(base, prefix, name, offset, bits, acc, reset, count, locked) {(base) + (offset)},
#define CHIP_REG_INFO(base, prefix, name, offset, bits, acc, reset, count, locked) \
    {#name, offset, (bits) / 8, ::chip::access::acc, reset, count, locked},
