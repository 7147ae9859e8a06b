#include "sim/trace/console_display.h"

namespace sim::trace {

ConsoleDisplay::ConsoleDisplay(Hub& hub, std::FILE* out, bool timestamps) : out_(out), timestamps_(timestamps) {
    subscription_ = hub.subscribe([this](const ConsoleLine& line) {
        bool ok = true;
        if (timestamps_) ok = std::fprintf(out_, "[%12.6f] ", static_cast<double>(line.t_ns) / 1e9) > 0;
        ok = ok && std::fwrite(line.text.data(), 1, line.text.size(), out_) == line.text.size();
        ok = ok && std::fputc('\n', out_) != EOF;
        if (!ok) failed_ = true;
    });
}

}  // namespace sim::trace
