#include "sim/world/console.h"

namespace sim {

Console::Console(Engine& engine, SerialLine& line, trace::Hub& hub) : engine_(engine), line_(line), hub_(hub) {
    line_.attach(this);
}

Console::~Console() { line_.attach(nullptr); }

void Console::receive_from_chip(std::uint8_t byte, double baud) {
    (void)baud;
    if (pending_.empty()) pending_start_ns_ = engine_.now_ns();
    pending_.push_back(static_cast<char>(byte));
    const std::size_t n = pending_.size();
    const bool ended = n >= 2 && pending_[n - 2] == '\r' && pending_[n - 1] == '\n';
    if (!ended && n < kMaxLine) return;
    hub_.report(trace::ConsoleLine{pending_start_ns_, std::string_view(pending_).substr(0, ended ? n - 2 : n)});
    pending_.clear();
}

}  // namespace sim
