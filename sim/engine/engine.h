// Virtual time and the event queue.
//
// Time is a count of core clock cycles since reset. The core clock changes
// when the clock set-up runs, so the conversion to nanoseconds is kept
// piecewise, one segment per clock frequency. Events fire in order of time,
// and events due at the same time in the order they were scheduled.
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
    void cancel();
    bool armed() const { return heap_index_ >= 0; }
    Cycles when() const { return when_; }

private:
    friend class Engine;
    Engine& engine_;
    std::function<void()> on_expiry_;
    Cycles when_ = kNever;
    std::uint64_t seq_ = 0;
    int heap_index_ = -1;
    bool in_ns_ = false;
    std::uint64_t when_ns_ = 0;
};

class Engine {
public:
    explicit Engine(std::uint32_t core_clock_hz);

    Cycles now() const { return now_; }
    Cycles next_event() const { return heap_.empty() ? kNever : heap_.front()->when_; }
    // The next event other than the given timer's.
    Cycles next_event_excluding(const Timer& timer) const;

    // Moves time forward without firing events.
    void advance(Cycles delta) { now_ += delta; }
    void advance_to(Cycles when) {
        if (when > now_) now_ = when;
    }
    // Fires every event due at or before now, in order.
    void run_due();
    bool has_due() const { return !heap_.empty() && heap_.front()->when_ <= now_; }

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
    void insert(Timer* timer);
    void remove(Timer* timer);
    void sift_up(std::size_t i);
    void sift_down(std::size_t i);
    bool earlier(const Timer* a, const Timer* b) const {
        return a->when_ != b->when_ ? a->when_ < b->when_ : a->seq_ < b->seq_;
    }
    void place(std::size_t i, Timer* t) {
        heap_[i] = t;
        t->heap_index_ = static_cast<int>(i);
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
    std::vector<Timer*> heap_;
    std::vector<Segment> segments_;
    std::function<void()> on_clock_change_;
};

}  // namespace sim
