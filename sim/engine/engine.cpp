#include "sim/engine/engine.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

Timer::Timer(Engine& engine, std::function<void()> on_expiry)
    : engine_(engine), on_expiry_(std::move(on_expiry)) {}

Timer::~Timer() { cancel(); }

void Timer::at(Cycles when) {
    if (armed()) engine_.remove(this);
    in_ns_ = false;
    when_ = when;
    seq_ = engine_.next_seq_++;
    engine_.insert(this);
}

void Timer::after(Cycles delay) { at(engine_.now() + delay); }

void Timer::at_ns(std::uint64_t when_ns) {
    at(engine_.at_ns(when_ns));
    in_ns_ = true;
    when_ns_ = when_ns;
}

void Timer::cancel() {
    if (armed()) engine_.remove(this);
    when_ = kNever;
}

Engine::Engine(std::uint32_t core_clock_hz) {
    segments_.push_back({0, 0, core_clock_hz, whole_ns_per_cycle(core_clock_hz)});
}

void Engine::run_due() {
    while (!heap_.empty() && heap_.front()->when_ <= now_) {
        Timer* t = heap_.front();
        remove(t);
        t->on_expiry_();
    }
}

Cycles Engine::next_event_excluding(const Timer& timer) const {
    if (heap_.empty()) return kNever;
    if (heap_.front() != &timer) return heap_.front()->when_;
    Cycles next = kNever;
    for (std::size_t i = 1; i <= 2 && i < heap_.size(); ++i) next = std::min(next, heap_[i]->when_);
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
    for (Timer* t : heap_) {
        if (t->in_ns_) {
            t->when_ = std::max(now_, at_ns(t->when_ns_));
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

void Engine::insert(Timer* timer) {
    heap_.push_back(timer);
    timer->heap_index_ = static_cast<int>(heap_.size() - 1);
    sift_up(heap_.size() - 1);
}

void Engine::remove(Timer* timer) {
    const std::size_t i = static_cast<std::size_t>(timer->heap_index_);
    Timer* last = heap_.back();
    heap_.pop_back();
    timer->heap_index_ = -1;
    if (last != timer) {
        place(i, last);
        sift_up(i);
        sift_down(static_cast<std::size_t>(last->heap_index_));
    }
}

void Engine::sift_up(std::size_t i) {
    Timer* t = heap_[i];
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!earlier(t, heap_[parent])) break;
        place(i, heap_[parent]);
        i = parent;
    }
    place(i, t);
}

void Engine::sift_down(std::size_t i) {
    Timer* t = heap_[i];
    const std::size_t n = heap_.size();
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && earlier(heap_[child + 1], heap_[child])) ++child;
        if (!earlier(heap_[child], t)) break;
        place(i, heap_[child]);
        i = child;
    }
    place(i, t);
}

}  // namespace sim
