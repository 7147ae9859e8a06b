// The fuzz targets' checks: a broken property ends the run with a message,
// which libFuzzer reports as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void failed(const char* check, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s%s%s\n", file, line, check, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond) FUZZ_CHECK_MSG(cond, std::string{})
#define FUZZ_CHECK_MSG(cond, detail)                                      \
    do {                                                                  \
        if (!(cond)) ::fuzz::failed(#cond, __FILE__, __LINE__, (detail)); \
    } while (0)
