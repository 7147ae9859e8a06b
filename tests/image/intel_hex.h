// Reader of Intel HEX files into a flat image from address 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Empty optional when the file is missing or a record is malformed or has a
// wrong checksum.
std::optional<std::vector<std::uint8_t>> read_intel_hex(const std::string& path);
