// The server models' request parser: the same requests, error and partial
// request whether the bytes come whole, in pieces or one by one, and every
// request it gives within its limits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "pieces.h"
#include "sim/world/http_request.h"

namespace {

using sim::http::Request;
using sim::http::RequestParser;

// What a parser made of its input, as one comparable text.
std::string describe(const Request& r) {
    std::string s = r.method + '\x01' + r.target + '\x01' + r.version + '\x01' + r.path + '\x01' + r.query + '\x01';
    for (const auto& p : r.params) s += p.name + '=' + p.value + '&';
    s += '\x01';
    for (const auto& h : r.headers) s += h.name + ':' + h.value + '\x02';
    s += '\x01' + r.body + '\x03';
    return s;
}

struct Outcome {
    std::string requests;
    sim::http::ParseError error;
    std::string error_line;
    std::string partial;
    bool mid_request;
    bool operator==(const Outcome&) const = default;
};

Outcome parse(const std::vector<std::string_view>& pieces) {
    const sim::http::ParserLimits limits;
    RequestParser parser(limits);
    Outcome out{};
    for (std::string_view piece : pieces) {
        parser.feed(piece);
        while (parser.has_request()) {
            const Request r = parser.pop();
            FUZZ_CHECK(!r.method.empty() && !r.path.empty());
            FUZZ_CHECK(r.version == "HTTP/1.1" || r.version == "HTTP/1.0");
            FUZZ_CHECK(r.headers.size() <= limits.max_headers);
            FUZZ_CHECK(r.body.size() <= limits.max_body);
            FUZZ_CHECK(r.version == "HTTP/1.0" || r.header("Host") != nullptr);
            out.requests += describe(r);
        }
        if (parser.failed()) break;
    }
    out.error = parser.error();
    out.error_line = parser.error_line();
    FUZZ_CHECK(out.error_line.size() <= limits.max_line);
    out.partial = parser.failed() ? describe(parser.partial()) : std::string{};
    out.mid_request = parser.mid_request();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Outcome whole = parse({bytes});
    FUZZ_CHECK(parse(fuzz::cut(bytes, static_cast<std::uint32_t>(size))) == whole);
    FUZZ_CHECK(parse(fuzz::bytewise(bytes)) == whole);
    return 0;
}
