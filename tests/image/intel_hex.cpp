/*
 * Turns Intel HEX text into one flat byte vector indexed by address. Each line is decoded and
 * checked by parse_record, then either places data, moves the base address for the data after it,
 * or ends the file. Success depends on reaching an end record; a file that stops before one gives
 * an empty optional.
 */
#include "intel_hex.h"

#include <fstream>

namespace {

constexpr int kData = 0x00;
constexpr int kEnd = 0x01;
constexpr int kSegment = 0x02;
constexpr int kLinear = 0x04;
constexpr std::uint32_t kFlashSize = 512 * 1024;

std::optional<std::vector<std::uint8_t>> parse_record(const std::string& line) {
    // The shortest record is a colon and five bytes, 11 characters, as in ":00000001FF".
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    std::uint8_t sum = 0;
    for (auto b : bytes) {
        sum = static_cast<std::uint8_t>(sum + b);
    }
    // The bytes, checksum included, must add up to 0 modulo 256, as 0x01 + 0xFF does. The first
    // byte counts the data alone; the other five are count, two of address, type and checksum.
    if (sum != 0 || bytes.size() != bytes[0] + 5u) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_intel_hex(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> image;
    std::uint32_t base = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto rec = parse_record(line);
        if (!rec) {
            return std::nullopt;
        }
        const auto& r = *rec;
        const std::uint32_t offset = static_cast<std::uint32_t>(r[1]) << 8 | r[2];
        switch (r[3]) {
        case kData:
            for (std::size_t i = 0; i < r[0]; ++i) {
                const std::uint32_t address = base + offset + static_cast<std::uint32_t>(i);
                // This bound also limits how far one record can make the image grow.
                if (address >= kFlashSize) {
                    return std::nullopt;
                }
                if (address >= image.size()) {
                    // Skipped addresses read as 0xFF, like erased flash.
                    image.resize(address + 1, 0xFF);
                }
                image[address] = r[4 + i];
            }
            break;
        case kEnd:
            return image;
        case kSegment:
            // A segment value counts in units of 16 bytes, so 0x1000 gives base 0x10000; a linear
            // value is the upper half of the address, so 0x0001 gives the same.
            base = (static_cast<std::uint32_t>(r[4]) << 8 | r[5]) << 4;
            break;
        case kLinear:
            base = (static_cast<std::uint32_t>(r[4]) << 8 | r[5]) << 16;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}
