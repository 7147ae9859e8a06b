// Cuts a fuzz input into pieces of pseudo-random lengths, the same cut for
// the same input, to feed an incremental parser the way a network delivers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::vector<std::string_view> cut(std::string_view bytes, std::uint32_t seed) {
    std::vector<std::string_view> pieces;
    std::uint32_t state = seed * 2654435761u + 1;
    while (!bytes.empty()) {
        state = state * 1664525u + 1013904223u;
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1 + (state >> 24) % 97);
        pieces.push_back(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return pieces;
}

inline std::vector<std::string_view> bytewise(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < bytes.size(); ++i) pieces.push_back(bytes.substr(i, 1));
    return pieces;
}

}  // namespace fuzz
