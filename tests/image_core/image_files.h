// The chip build's images, found where the image tests look for them.
#pragma once

#include <filesystem>
#include <string>

#include "sim/image/elf_image.h"

namespace image_test {

inline std::filesystem::path image_file(const std::string& name) {
    return std::filesystem::path(NERIFON_IMAGE_DIR) / (name + ".elf");
}

}  // namespace image_test

// Skips the test when the chip build has not made the image.
#define REQUIRE_IMAGE(name)                                                                            \
    do {                                                                                               \
        if (!std::filesystem::exists(image_test::image_file(name)))                                    \
            GTEST_SKIP() << "no " << (name) << ".elf in " << NERIFON_IMAGE_DIR;                        \
    } while (0)
