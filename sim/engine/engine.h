// Virtual time and the event queue.
//
// Time is a count of core clock cycles since reset. The core clock changes
// when the clock set-up runs, so the conversion to nanoseconds is kept
// piecewise, one segment per clock frequency. Events fire in order of time,
// and events due at the same time in the order they were scheduled.
//
// The queue is a binary heap keyed by (time, scheduling order). Moving a
// timer later or cancelling it leaves its heap entry where it is, early or
// void; an entry is set right only when it reaches the top. The order events
// fire in is the order of the timers' own keys all the same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using Cycles = std::uint64_t;
inline constexpr Cycles kNever = ~Cycles{0};

class Engine;

// A model's timer: one pending expiry at a time, rescheduling replaces it.
class Timer {
public:
    Timer(Engine& engine, std::function<void()> on_expiry);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void at(Cycles when);
    void after(Cycles delay);
    // An expiry at a virtual time in ns; it stays at that time if the core
    // clock changes meanwhile.
    void at_ns(std::uint64_t when_ns);
    void cancel() {
        armed_ = false;
        when_ = kNever;
        stale_ = heap_index_ >= 0;
    }
    bool armed() const { return armed_; }
    Cycles when() const { return when_; }

private:
    friend class Engine;
    Engine& engine_;
    std::function<void()> on_expiry_;
    Cycles when_ = kNever;
    std::uint64_t seq_ = 0;
    int heap_index_ = -1;  // its entry's place in the heap, -1 without one
    bool armed_ = false;
    bool stale_ = false;  // its entry is early or void
    bool in_ns_ = false;
    std::uint64_t when_ns_ = 0;
};

class Engine {
public:
    explicit Engine(std::uint32_t core_clock_hz);

    Cycles now() const { return now_; }
    Cycles next_event() const {
        settle_top();
        return heap_.empty() ? kNever : heap_.front().when;
    }
    // The next event other than the given timer's.
    Cycles next_event_excluding(const Timer& timer) const;

    // Moves time forward without firing events.
    void advance(Cycles delta) { now_ += delta; }
    void advance_to(Cycles when) {
        if (when > now_) now_ = when;
    }
    // Fires every event due at or before now, in order.
    void run_due();
    // True also when only a timer that moved later or was cancelled is due:
    // run_due() then fires nothing.
    bool has_due() const { return !heap_.empty() && heap_.front().when <= now_; }

    std::uint32_t core_clock_hz() const { return segments_.back().hz; }
    void set_core_clock(std::uint32_t hz);
    // Called after every change of the core clock.
    void on_clock_change(std::function<void()> fn) { on_clock_change_ = std::move(fn); }

    std::uint64_t now_ns() const {
        const Segment& s = segments_.back();  // now is never before the last clock change
        return s.ns_per_cycle != 0 ? s.start_ns + (now_ - s.start_cycle) * s.ns_per_cycle : to_ns(now_);
    }
    std::uint64_t to_ns(Cycles when) const;
    // A duration at the current core clock, rounded up to whole cycles.
    Cycles cycles_for_ns(std::uint64_t ns) const;
    Cycles at_ns(std::uint64_t ns) const;

private:
    friend class Timer;
    struct Entry {
        Cycles when;
        std::uint64_t seq;
        Timer* timer;
    };
    static bool earlier(const Entry& a, const Entry& b) {
        return a.when != b.when ? a.when < b.when : a.seq < b.seq;
    }
    // The entry no longer stands for its timer's expiry.
    static bool stale(const Entry& e) { return e.timer->stale_; }
    void schedule(Timer* timer);
    void settle(std::size_t i) const;
    void settle_top() const {
        while (!heap_.empty() && stale(heap_.front())) settle(0);
    }
    void remove_at(std::size_t i) const;
    void sift_up(std::size_t i) const;
    void sift_down(std::size_t i) const;
    void place(std::size_t i, const Entry& e) const {
        heap_[i] = e;
        e.timer->heap_index_ = static_cast<int>(i);
    }

    struct Segment {
        Cycles start_cycle;
        std::uint64_t start_ns;
        std::uint32_t hz;
        std::uint32_t ns_per_cycle;  // when a cycle is a whole number of ns, else 0
    };
    static std::uint32_t whole_ns_per_cycle(std::uint32_t hz) {
        return hz != 0 && 1'000'000'000u % hz == 0 ? 1'000'000'000u / hz : 0;
    }

    Cycles now_ = 0;
    std::uint64_t next_seq_ = 0;
    // Setting entries right changes no expiry: the const queries may do it.
    mutable std::vector<Entry> heap_;
    std::vector<Segment> segments_;
    std::function<void()> on_clock_change_;
};

inline void Timer::after(Cycles delay) { at(engine_.now() + delay); }

inline void Timer::at(Cycles when) {
    in_ns_ = false;
    when_ = when;
    seq_ = engine_.next_seq_++;
    armed_ = true;
    // Later than its entry: the entry waits to be set right.
    if (heap_index_ >= 0 && when >= engine_.heap_[static_cast<std::size_t>(heap_index_)].when) {
        stale_ = true;
        return;
    }
    engine_.schedule(this);
}

}  // namespace sim
