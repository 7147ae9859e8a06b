// The framing of GDB's remote serial protocol: packets "$payload#cs" with
// their checksum, acknowledgements and the interrupt byte, and the hex
// forms of numbers and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::gdb {

inline constexpr char kInterrupt = 0x03;

struct RspEvent {
    enum class Kind {
        packet,        // payload as sent, escapes kept
        bad_checksum,  // to be answered '-'
        too_long,      // longer than the reader takes; acknowledged and refused
        interrupt,     // Ctrl-C outside a packet
        ack,
        nak,
    };
    Kind kind;
    std::string payload;
};

// Splits a byte stream into events; bytes outside packets that mean
// nothing are dropped.
class RspReader {
public:
    explicit RspReader(std::size_t max_payload) : max_payload_(max_payload) {}
    void feed(std::string_view bytes, std::vector<RspEvent>& out);
    // A packet has begun and not ended.
    bool inside_packet() const { return state_ != State::idle; }

private:
    enum class State { idle, payload, checksum_high, checksum_low };
    std::size_t max_payload_;
    State state_ = State::idle;
    std::string payload_;
    bool overflow_ = false;
    std::uint8_t sum_ = 0;
    char high_ = 0;
};

// "$payload#cs", with '$', '#', '}' and '*' of the payload escaped.
std::string frame(std::string_view payload);

// The binary data of an X packet with its escapes undone.
std::string unescape(std::string_view data);

std::string to_hex(const std::uint8_t* bytes, std::size_t size);
std::string to_hex(std::string_view text);
// Little-endian, as the target stores a register.
std::string word_hex(std::uint32_t value);
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex);
std::optional<std::uint32_t> word_from_hex(std::string_view hex);
// A big-endian number as GDB writes addresses and lengths; empty when it is
// not all hexadecimal digits or does not fit 32 bits.
std::optional<std::uint32_t> parse_number(std::string_view hex);

}  // namespace sim::gdb
