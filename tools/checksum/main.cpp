// lpc-checksum INPUT.bin [OUTPUT.bin]: fills in the boot ROM's vector
// checksum of an LPC17xx flash image (in place without OUTPUT).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vector_checksum.h"

namespace {

// Returns 1 so that callers can report and leave in one statement; a wrong number of arguments
// gives 2 instead.
int fail(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "lpc-checksum: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: lpc-checksum INPUT.bin [OUTPUT.bin]\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argc == 3 ? argv[2] : input;

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        return fail(input, "cannot open");
    }
    // The whole image is read and the input closed before the output is opened, because both may
    // be the same file and opening with trunc empties it.
    std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();

    const auto result = lpc_checksum::patch(image);
    // A refused image returns before the output is opened, so the file on disk stays as it was.
    if (!result.ok) {
        return fail(input, result.error);
    }

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    // Tested after close, which flushes the last bytes; a full disk may show up only then.
    if (!out) {
        return fail(output, "cannot write");
    }
    std::printf("lpc-checksum: %s: entry 7 = 0x%08X\n", output.c_str(), static_cast<unsigned>(result.checksum));
    return 0;
}
