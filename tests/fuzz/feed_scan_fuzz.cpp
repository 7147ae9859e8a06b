// The feed query's reply scan on any capture: the value it finds is the one
// the rule gives, and it reads and writes nothing outside its buffers.
#include <cstdint>
#include <string_view>
#include <vector>

#include "feed_rule.h"
#include "fuzz_check.h"
#include "quelion.h"
#include "quelion_scan.h"
#include "uart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A capture holds at most BUFSIZE - 1 bytes and its terminator.
    const std::size_t length = std::min<std::size_t>(size, BUFSIZE - 1);
    std::vector<char> captura(data, data + length);
    captura.push_back('\0');
    std::vector<char> bufferRespuesta(QL_FEED_RESPONSE_SIZE, 'x');

    const std::uint32_t dato = quelionFeedScan(bufferRespuesta.data(), captura.data());
    const std::uint32_t expected = fuzz::feed_value(std::string_view(captura.data(), length));
    FUZZ_CHECK_MSG(dato == expected, std::to_string(dato) + " instead of " + std::to_string(expected));
    return 0;
}
