#include "sim/gdb/rsp.h"

namespace sim::gdb {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
constexpr char kEscape = '}';
constexpr std::uint8_t kEscapeXor = 0x20;

std::optional<unsigned> digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}
}  // namespace

void RspReader::feed(std::string_view bytes, std::vector<RspEvent>& out) {
    for (const char c : bytes) {
        switch (state_) {
            case State::idle:
                if (c == '$') {
                    state_ = State::payload;
                    payload_.clear();
                    overflow_ = false;
                    sum_ = 0;
                } else if (c == kInterrupt) {
                    out.push_back({RspEvent::Kind::interrupt, {}});
                } else if (c == '+') {
                    out.push_back({RspEvent::Kind::ack, {}});
                } else if (c == '-') {
                    out.push_back({RspEvent::Kind::nak, {}});
                }
                break;
            case State::payload:
                if (c == '#') {
                    state_ = State::checksum_high;
                    break;
                }
                // A '$' inside a packet starts it over: the one before was cut off.
                if (c == '$') {
                    payload_.clear();
                    overflow_ = false;
                    sum_ = 0;
                    break;
                }
                sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
                if (payload_.size() < max_payload_)
                    payload_.push_back(c);
                else
                    overflow_ = true;
                break;
            case State::checksum_high:
                high_ = c;
                state_ = State::checksum_low;
                break;
            case State::checksum_low: {
                state_ = State::idle;
                const auto h = digit(high_);
                const auto l = digit(c);
                if (!h || !l || (*h << 4 | *l) != sum_)
                    out.push_back({RspEvent::Kind::bad_checksum, {}});
                else if (overflow_)
                    out.push_back({RspEvent::Kind::too_long, {}});
                else
                    out.push_back({RspEvent::Kind::packet, std::move(payload_)});
                payload_.clear();
                break;
            }
        }
    }
}

std::string frame(std::string_view payload) {
    std::string out = "$";
    std::uint8_t sum = 0;
    const auto put = [&](char c) {
        out.push_back(c);
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    };
    for (const char c : payload) {
        if (c == '$' || c == '#' || c == kEscape || c == '*') {
            put(kEscape);
            put(static_cast<char>(static_cast<std::uint8_t>(c) ^ kEscapeXor));
        } else {
            put(c);
        }
    }
    out.push_back('#');
    out.push_back(kDigits[sum >> 4]);
    out.push_back(kDigits[sum & 0xF]);
    return out;
}

std::string unescape(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == kEscape && i + 1 < data.size())
            out.push_back(static_cast<char>(static_cast<std::uint8_t>(data[++i]) ^ kEscapeXor));
        else
            out.push_back(data[i]);
    }
    return out;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

std::string to_hex(std::string_view text) {
    return to_hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string word_hex(std::uint32_t value) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return to_hex(b, sizeof b);
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto h = digit(hex[i]);
        const auto l = digit(hex[i + 1]);
        if (!h || !l) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*h << 4 | *l));
    }
    return out;
}

std::optional<std::uint32_t> word_from_hex(std::string_view hex) {
    if (hex.size() != 8) return std::nullopt;
    const auto bytes = from_hex(hex);
    if (!bytes) return std::nullopt;
    const auto& b = *bytes;
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::optional<std::uint32_t> parse_number(std::string_view hex) {
    if (hex.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : hex) {
        const auto d = digit(c);
        if (!d) return std::nullopt;
        value = value << 4 | *d;
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace sim::gdb
