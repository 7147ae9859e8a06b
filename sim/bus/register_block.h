// A device model's registers, declared against its block's table
// (chip/register_map.h): the model gives each row of the table its read and
// write, side effects included, in one place,
//
//     define(LSR).read([this] { return line_status(); });
//     define(FDR).read([this] { return fdr_; }).write([this](std::uint32_t v) { fdr_ = v & kFdrMask; });
//
// and the block decodes every access from that: the register is found by its
// word in one step, the access checked against the row's width and access,
// and the status, name and value follow. A row without behaviour, or a
// definition the table lacks, is an error when the model is built.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "chip/reg.h"
#include "sim/bus/device.h"

namespace sim {

class RegisterBlock : public Device {
public:
    // The access widths of the block's registers that are not byte-lane
    // registers: 32-bit only, or 8 and 32 bits (the UART's).
    enum class Widths { word, byte_or_word };
    // A definition in every bank, or in one.
    static constexpr int kEveryBank = -1;

    std::string name() const override { return name_; }
    AccessStatus read(std::uint32_t offset, unsigned width, std::uint32_t& value) final;
    AccessStatus write(std::uint32_t offset, unsigned width, std::uint32_t value) final;
    // The row read and the row written at the offset ("RBR/THR", "LSR",
    // "ISER1"), in the bank selected now; empty where no register is.
    std::string register_name(std::uint32_t offset) const final;

    // The rows defined at an offset in any bank, for checks of the table.
    std::vector<const chip::reg_info*> rows_at(std::uint32_t offset) const;
    std::span<const chip::reg_info> table() const { return table_; }

protected:
    // A callable kept in place: a lambda that captures a pointer or two.
    template <typename Signature>
    class InlineFn;
    template <typename R, typename... Args>
    class InlineFn<R(Args...)> {
    public:
        InlineFn() = default;
        template <typename F>
        static InlineFn of(F f) {
            static_assert(std::is_trivially_copyable_v<F> && sizeof(F) <= kClosureBytes, "capture a pointer or two");
            InlineFn fn;
            ::new (static_cast<void*>(fn.closure_)) F(f);
            fn.call_ = [](const InlineFn& self, Args... args) -> R {
                return (*std::launder(reinterpret_cast<const F*>(self.closure_)))(args...);
            };
            return fn;
        }
        explicit operator bool() const { return call_ != nullptr; }
        R operator()(Args... args) const { return call_(*this, args...); }

    private:
        static constexpr std::size_t kClosureBytes = 2 * sizeof(void*);
        R (*call_)(const InlineFn&, Args...) = nullptr;
        alignas(void*) unsigned char closure_[kClosureBytes]{};
    };
    using Read = InlineFn<std::uint32_t(unsigned index)>;
    using Write = InlineFn<void(unsigned index, std::uint32_t value, std::uint32_t lanes)>;

    // The behaviour of one row, given by chaining. read(f): f() returns the
    // value, or f(n) that of element n of an array. write(f): f(value), or
    // f(n, value). A byte-lane register (lanes()) may be accessed 8, 16 or 32
    // bits wide at any aligned byte: its read returns the whole word, its
    // write(f) takes f(value, lanes) or f(n, value, lanes) with the written
    // bytes in place and the mask of the bytes written.
    template <chip::access A, bool Array>
    class Definition {
    public:
        template <typename F>
        Definition& read(F f) {
            static_assert(A != chip::access::wo, "a write-only register has no read");
            block_.set_read(row_, bank_, make_read<F, Array>(f));
            return *this;
        }
        template <typename F>
        Definition& write(F f) {
            static_assert(A != chip::access::ro, "a read-only register has no write");
            block_.set_write(row_, bank_, make_write<F, Array>(f));
            return *this;
        }
        Definition& lanes() {
            block_.set_lanes(row_);
            return *this;
        }
        // Bits the model does not implement (name them when the manual
        // does): a write that changes them from their reset value halts
        // the core instead of taking effect.
        Definition& unimplemented(std::uint32_t bits, const char* name = nullptr) {
            block_.set_unimplemented(row_, bits, name);
            return *this;
        }
        // The row's reset value, for a model's state.
        std::uint32_t reset() const { return block_.table_[row_].reset; }

    private:
        friend class RegisterBlock;
        Definition(RegisterBlock& block, std::size_t row, int bank) : block_(block), row_(row), bank_(bank) {}
        RegisterBlock& block_;
        std::size_t row_;
        int bank_;
    };

    // base is the block instance's address; table its rows.
    RegisterBlock(std::string name, std::uint32_t base, std::span<const chip::reg_info> table, Widths widths,
                  int banks = 1);

    template <typename T, chip::access A>
    Definition<A, false> define(chip::reg<T, A> reg, int bank = kEveryBank) {
        return {*this, row_of(reg.address, sizeof(T), A, false), bank};
    }
    template <typename T, chip::access A, std::uint32_t Address>
    Definition<A, true> define(chip::reg_array<T, A, Address>, int bank = kEveryBank) {
        return {*this, row_of(Address, sizeof(T), A, true), bank};
    }
    // Ends the definitions: every row must have its behaviour.
    void check_every_row_defined() const;

    // Banked registers (the UART's DLAB): accesses go to this bank from now on.
    void select_bank(int bank) { slots_ = banks_[static_cast<std::size_t>(bank)].data(); }
    // While bit is clear in word (the block's power bit in PCONP), registers
    // read 0 and writes are ignored.
    void power_from(const std::uint32_t& word, std::uint32_t bit) {
        power_word_ = &word;
        power_bit_ = bit;
    }
    // Where a write to unimplemented bits halts the core.
    void halt_with(std::function<void(std::string)> halt) { halt_ = std::move(halt); }
    // Called with the offset of every access a register takes, before it.
    template <typename F>
    void on_access(F f) {
        on_access_ = InlineFn<void(std::uint32_t)>::of(f);
    }

private:
    static constexpr unsigned kWordBytes = 4;

    struct Slot {
        Read read;
        Write write;
        std::int16_t read_row = -1;
        std::int16_t write_row = -1;
        std::uint16_t index = 0;  // the word's index in its row
        bool lanes = false;
        std::uint32_t unimplemented = 0;  // of the row written
    };

    template <typename F, bool Array>
    static Read make_read(F f) {
        if constexpr (Array) {
            return Read::of(f);
        } else {
            return Read::of([f](unsigned) { return f(); });
        }
    }
    template <typename F, bool Array>
    static Write make_write(F f) {
        if constexpr (Array && std::is_invocable_v<const F&, unsigned, std::uint32_t, std::uint32_t>) {
            return Write::of(f);
        } else if constexpr (Array) {
            return Write::of([f](unsigned n, std::uint32_t v, std::uint32_t) { f(n, v); });
        } else if constexpr (std::is_invocable_v<const F&, std::uint32_t, std::uint32_t>) {
            return Write::of([f](unsigned, std::uint32_t v, std::uint32_t lanes) { f(v, lanes); });
        } else {
            return Write::of([f](unsigned, std::uint32_t v, std::uint32_t) { f(v); });
        }
    }

    // The word's slot for an access of this width, or why there is none.
    AccessStatus decode(std::uint32_t offset, unsigned width, const Slot*& slot) const;
    std::size_t row_of(std::uint32_t address, unsigned width, chip::access policy, bool array) const;
    void set_read(std::size_t row, int bank, Read fn);
    void set_write(std::size_t row, int bank, Write fn);
    void set_lanes(std::size_t row);
    void set_unimplemented(std::size_t row, std::uint32_t bits, const char* name);
    void halt_on_unimplemented(const Slot& s, std::uint32_t value) const;
    template <typename Fn>
    void for_each_slot(std::size_t row, int bank, Fn fn);
    bool unpowered() const { return power_word_ != nullptr && (*power_word_ & power_bit_) == 0; }
    static constexpr unsigned kByteBits = 8;

    std::string name_;
    std::uint32_t base_;
    std::span<const chip::reg_info> table_;
    unsigned widths_mask_;  // bit w set: a w-byte access of a word register is allowed
    std::vector<std::vector<Slot>> banks_;
    std::vector<bool> lane_rows_;  // per row
    std::vector<bool> has_read_;
    std::vector<bool> has_write_;
    const Slot* slots_ = nullptr;
    std::uint32_t words_ = 0;
    const std::uint32_t* power_word_ = nullptr;
    std::uint32_t power_bit_ = 0;
    InlineFn<void(std::uint32_t)> on_access_;
    std::vector<const char*> unimplemented_names_;  // per row
    std::vector<std::uint32_t> unimplemented_bits_;
    bool any_unimplemented_ = false;
    std::function<void(std::string)> halt_;
};

namespace detail {
constexpr std::uint32_t width_mask(unsigned width) { return width >= 4 ? ~0u : (1u << (8 * width)) - 1; }
}  // namespace detail

inline AccessStatus RegisterBlock::decode(std::uint32_t offset, unsigned width, const Slot*& slot) const {
    const std::uint32_t word = offset / kWordBytes;
    if (word >= words_) return AccessStatus::unmapped;
    const Slot& s = slots_[word];
    if (s.read_row < 0 && s.write_row < 0) return AccessStatus::unmapped;
    if (!s.lanes) {
        if (offset % kWordBytes != 0) return AccessStatus::unmapped;
        if ((widths_mask_ & (1u << width)) == 0) return AccessStatus::bad_width;
    }
    slot = &s;
    return AccessStatus::ok;
}

inline AccessStatus RegisterBlock::read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
    const Slot* slot = nullptr;
    if (const AccessStatus status = decode(offset, width, slot); status != AccessStatus::ok) return status;
    const Slot& s = *slot;
    const std::uint32_t byte = offset % kWordBytes;
    if (!s.read) return AccessStatus::write_only;
    if (on_access_) on_access_(offset);
    if (unpowered()) {
        value = 0;
        return AccessStatus::ok;
    }
    value = (s.read(s.index) >> (kByteBits * byte)) & detail::width_mask(width);
    return AccessStatus::ok;
}

inline AccessStatus RegisterBlock::write(std::uint32_t offset, unsigned width, std::uint32_t value) {
    const Slot* slot = nullptr;
    if (const AccessStatus status = decode(offset, width, slot); status != AccessStatus::ok) return status;
    const Slot& s = *slot;
    const std::uint32_t byte = offset % kWordBytes;
    if (!s.write) return AccessStatus::read_only;
    if (on_access_) on_access_(offset);
    if (unpowered()) return AccessStatus::ok;
    if (s.unimplemented != 0 && ((value ^ table_[static_cast<std::size_t>(s.write_row)].reset) & s.unimplemented) != 0) {
        halt_on_unimplemented(s, value);
        return AccessStatus::ok;
    }
    if (s.lanes) {
        const std::uint32_t lanes = detail::width_mask(width) << (kByteBits * byte);
        s.write(s.index, (value << (kByteBits * byte)) & lanes, lanes);
    } else {
        s.write(s.index, value, detail::width_mask(width));
    }
    return AccessStatus::ok;
}

}  // namespace sim
