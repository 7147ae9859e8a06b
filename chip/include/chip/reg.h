// Typed register descriptors: address, access width and access policy in the
// type. On the chip a read or write is one volatile access; on the host it is
// a call into the virtual board's bus.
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

}  // namespace chip
