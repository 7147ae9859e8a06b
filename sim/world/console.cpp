#include "sim/world/console.h"

namespace sim {

Console::Console(Engine& engine, SerialLine& line) : engine_(engine), line_(line) { line_.attach(this); }

Console::~Console() { line_.attach(nullptr); }

void Console::receive_from_chip(std::uint8_t byte, double baud) {
    (void)baud;
    bytes_.push_back(static_cast<char>(byte));
    if (pending_.empty()) pending_start_ns_ = engine_.now_ns();
    pending_.push_back(static_cast<char>(byte));
    const std::size_t n = pending_.size();
    if (n >= 2 && pending_[n - 2] == '\r' && pending_[n - 1] == '\n') {
        lines_.push_back({pending_start_ns_, pending_.substr(0, n - 2)});
        pending_.clear();
        if (on_line_) on_line_(lines_.back());
    }
}

}  // namespace sim
