#include "sim/board/firmware_ram.h"

#include <cstddef>
#include <vector>

extern "C" {
extern char __fw_data_start[], __fw_data_end[], __fw_bss_start[], __fw_bss_end[];
}

namespace sim {

namespace {
// Plain byte loops: the regions include sanitizer redzones, which the
// instrumented memcpy and memset would report.
__attribute__((no_sanitize("address"))) void copy_bytes(char* dst, const char* src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) static_cast<volatile char*>(dst)[i] = src[i];
}

__attribute__((no_sanitize("address"))) void zero_bytes(char* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) static_cast<volatile char*>(dst)[i] = 0;
}

__attribute__((no_sanitize("address"))) std::vector<char> snapshot(const char* begin, const char* end) {
    std::vector<char> image(static_cast<std::size_t>(end - begin));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<const volatile char*>(begin)[i];
    return image;
}
}  // namespace

void reset_firmware_ram() {
    static const std::vector<char> initial = snapshot(__fw_data_start, __fw_data_end);
    copy_bytes(__fw_data_start, initial.data(), initial.size());
    zero_bytes(__fw_bss_start, static_cast<std::size_t>(__fw_bss_end - __fw_bss_start));
}

}  // namespace sim
