#include "sim/engine/engine.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

Timer::Timer(Engine& engine, std::function<void()> on_expiry)
    : engine_(engine), on_expiry_(std::move(on_expiry)) {}

Timer::~Timer() {
    if (heap_index_ >= 0) engine_.remove_at(static_cast<std::size_t>(heap_index_));
}

void Timer::at_ns(std::uint64_t when_ns) {
    at(engine_.at_ns(when_ns));
    in_ns_ = true;
    when_ns_ = when_ns;
}

Engine::Engine(std::uint32_t core_clock_hz) {
    segments_.push_back({0, 0, core_clock_hz, whole_ns_per_cycle(core_clock_hz)});
}

void Engine::run_due() {
    for (;;) {
        settle_top();
        if (heap_.empty() || heap_.front().when > now_) return;
        // The entry stays while its timer runs: one that sets itself again
        // moves its own entry down instead of leaving and coming back.
        Timer* t = heap_.front().timer;
        t->armed_ = false;
        t->stale_ = true;
        t->on_expiry_();
    }
}

Cycles Engine::next_event_excluding(const Timer& timer) const {
    settle_top();
    if (heap_.empty()) return kNever;
    if (heap_.front().timer != &timer) return heap_.front().when;
    // The next one is the earlier of the top's children, once they are right.
    Cycles next = kNever;
    for (std::size_t i = 1; i <= 2 && i < heap_.size(); ++i) {
        while (i < heap_.size() && stale(heap_[i])) settle(i);
        if (i < heap_.size()) next = std::min(next, heap_[i].when);
    }
    return next;
}

void Engine::set_core_clock(std::uint32_t hz) {
    if (hz == 0) throw std::invalid_argument("core clock of 0 Hz");
    if (hz == segments_.back().hz) return;
    const std::uint64_t ns = to_ns(now_);
    if (segments_.back().start_cycle == now_) segments_.pop_back();
    segments_.push_back({now_, ns, hz, whole_ns_per_cycle(hz)});
    // Expiries given in ns keep their time: re-time them and restore the heap.
    bool moved = false;
    for (Entry& e : heap_) {
        Timer* t = e.timer;
        if (t->in_ns_ && t->armed_) {
            t->when_ = std::max(now_, at_ns(t->when_ns_));
            e.when = t->when_;
            e.seq = t->seq_;
            t->stale_ = false;
            moved = true;
        }
    }
    if (moved)
        for (std::size_t i = heap_.size() / 2; i-- > 0;) sift_down(i);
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
    const unsigned __int128 hz = core_clock_hz();
    return static_cast<Cycles>((ns * hz + 999'999'999u) / 1'000'000'000u);
}

Cycles Engine::at_ns(std::uint64_t ns) const {
    const Segment& s = segments_.back();
    if (ns <= s.start_ns) return s.start_cycle;
    return s.start_cycle + cycles_for_ns(ns - s.start_ns);
}

// A timer's new expiry: a new entry, an earlier one moved up, or a later one
// left for settle() to find.
void Engine::schedule(Timer* timer) {
    const Entry e{timer->when_, timer->seq_, timer};
    if (timer->heap_index_ < 0) {
        heap_.push_back(e);
        timer->heap_index_ = static_cast<int>(heap_.size() - 1);
        timer->stale_ = false;
        sift_up(heap_.size() - 1);
        return;
    }
    const auto i = static_cast<std::size_t>(timer->heap_index_);
    if (earlier(e, heap_[i])) {
        heap_[i] = e;
        timer->stale_ = false;
        sift_up(i);
    } else {
        timer->stale_ = true;
    }
}

// Sets a stale entry right: it goes if its timer is not armed, else it takes
// the timer's key, which is never earlier than the entry's.
void Engine::settle(std::size_t i) const {
    Entry& e = heap_[i];
    e.timer->stale_ = false;
    if (!e.timer->armed_) {
        remove_at(i);
        return;
    }
    e.when = e.timer->when_;
    e.seq = e.timer->seq_;
    sift_down(i);
}

void Engine::remove_at(std::size_t i) const {
    heap_[i].timer->heap_index_ = -1;
    const Entry last = heap_.back();
    heap_.pop_back();
    if (i == heap_.size()) return;
    place(i, last);
    sift_up(i);
    sift_down(static_cast<std::size_t>(last.timer->heap_index_));
}

void Engine::sift_up(std::size_t i) const {
    const Entry e = heap_[i];
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!earlier(e, heap_[parent])) break;
        place(i, heap_[parent]);
        i = parent;
    }
    place(i, e);
}

void Engine::sift_down(std::size_t i) const {
    const Entry e = heap_[i];
    const std::size_t n = heap_.size();
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && earlier(heap_[child + 1], heap_[child])) ++child;
        if (!earlier(heap_[child], e)) break;
        place(i, heap_[child]);
        i = child;
    }
    place(i, e);
}

}  // namespace sim
