/*
 * Fires timers in virtual time and converts between core cycles and nanoseconds across clock
 * changes. Timers enter the engine's armed list; time is moved first, and run_due() then fires
 * what has come due. set_core_clock() appends a segment that later conversions read.
 */
#include "sim/engine/engine.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

Timer::Timer(Engine& engine, std::function<void()> on_expiry)
    : engine_(engine), on_expiry_(std::move(on_expiry)) {}

Timer::~Timer() { cancel(); }

void Timer::at_ns(std::uint64_t when_ns) {
    at(engine_.at_ns(when_ns));
    // Set after at(), which clears the flag.
    in_ns_ = true;
    when_ns_ = when_ns;
}

Engine::Engine(std::uint32_t core_clock_hz) {
    segments_.push_back({0, 0, core_clock_hz, whole_ns_per_cycle(core_clock_hz)});
}

void Engine::run_due() {
    for (;;) {
        Timer* t = earliest();
        if (t == nullptr || t->when_ > now_) return;
        // Disarmed before the callback, so the callback can arm the same timer again; if that is
        // due already, this loop fires it too.
        disarm(t);
        t->on_expiry_();
    }
}

void Engine::find_earliest() const {
    earliest_ = nullptr;
    for (Timer* t : armed_)
        if (earliest_ == nullptr || earlier(t, earliest_)) earliest_ = t;
    earliest_known_ = true;
}

Cycles Engine::next_event_excluding(const Timer& timer) const {
    const Timer* first = earliest();
    if (first != &timer) return first == nullptr ? kNever : first->when_;
    Cycles next = kNever;
    for (const Timer* t : armed_)
        if (t != &timer) next = std::min(next, t->when_);
    return next;
}

void Engine::set_core_clock(std::uint32_t hz) {
    if (hz == 0) throw std::invalid_argument("core clock of 0 Hz");
    if (hz == segments_.back().hz) return;
    const std::uint64_t ns = to_ns(now_);
    // A second change in the same cycle replaces the segment, which would have no length; ns was
    // taken before it goes.
    if (segments_.back().start_cycle == now_) segments_.pop_back();
    segments_.push_back({now_, ns, hz, whole_ns_per_cycle(hz)});
    // Expiries given in ns keep their time.
    for (Timer* t : armed_) {
        if (t->in_ns_) {
            t->when_ = std::max(now_, at_ns(t->when_ns_));
            earliest_known_ = false;
        }
    }
    if (on_clock_change_) on_clock_change_();
}

std::uint64_t Engine::to_ns(Cycles when) const {
    std::size_t i = segments_.size() - 1;
    while (i > 0 && segments_[i].start_cycle > when) --i;
    const Segment& s = segments_[i];
    if (s.ns_per_cycle != 0) return s.start_ns + (when - s.start_cycle) * s.ns_per_cycle;
    const unsigned __int128 span = when - s.start_cycle;
    return s.start_ns + static_cast<std::uint64_t>(span * 1'000'000'000u / s.hz);
}

Cycles Engine::cycles_for_ns(std::uint64_t ns) const {
    // Rounds up so that a timer does not fire early: at 3 MHz, 1000 ns is 3 cycles and 1001 ns is
    // 4. The product can exceed 64 bits.
    const unsigned __int128 hz = core_clock_hz();
    return static_cast<Cycles>((ns * hz + 999'999'999u) / 1'000'000'000u);
}

Cycles Engine::at_ns(std::uint64_t ns) const {
    const Segment& s = segments_.back();
    if (ns <= s.start_ns) return s.start_cycle;
    return s.start_cycle + cycles_for_ns(ns - s.start_ns);
}

}  // namespace sim
