// The response scanner of a bridged connection: the same statuses and the
// same verdict whether the bytes come whole, in pieces or one by one. The
// first byte says which of the first eight requests were HEAD requests.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "pieces.h"
#include "sim/world/http_response.h"

namespace {

struct Outcome {
    std::vector<int> statuses;
    bool lost;
    bool operator==(const Outcome&) const = default;
};

Outcome scan(std::uint8_t heads, const std::vector<std::string_view>& pieces) {
    sim::http::ResponseScanner scanner;
    for (int i = 0; i < 8; ++i) scanner.expect(((heads >> i) & 1) != 0);
    Outcome out{};
    for (std::string_view piece : pieces) {
        scanner.feed(piece);
        while (scanner.has_status()) {
            const int status = scanner.pop_status();
            FUZZ_CHECK(status >= 200 && status <= 999);
            out.statuses.push_back(status);
        }
    }
    out.lost = scanner.lost();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t heads = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome whole = scan(heads, {bytes});
    FUZZ_CHECK(scan(heads, fuzz::cut(bytes, heads)) == whole);
    FUZZ_CHECK(scan(heads, fuzz::bytewise(bytes)) == whole);
    return 0;
}
