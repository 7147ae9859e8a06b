// Virtual time and the event queue.
//
// Time is a count of core clock cycles since reset. The core clock changes
// when the clock set-up runs, so the conversion to nanoseconds is kept
// piecewise, one segment per clock frequency. Events fire in order of time,
// and events due at the same time in the order they were scheduled.
//
// A board has a few timers armed at a time (two or three, seldom ten): they
// are kept in a short list with the earliest known, and the list is looked
// through only when the earliest fires, moves later or is cancelled.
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
    bool armed() const { return slot_ >= 0; }
    Cycles when() const { return when_; }

private:
    friend class Engine;
    Engine& engine_;
    std::function<void()> on_expiry_;
    Cycles when_ = kNever;
    std::uint64_t seq_ = 0;
    int slot_ = -1;  // its place in the engine's list of armed timers, -1 when not armed
    bool in_ns_ = false;
    std::uint64_t when_ns_ = 0;
};

class Engine {
public:
    explicit Engine(std::uint32_t core_clock_hz);

    Cycles now() const { return now_; }
    Cycles next_event() const {
        const Timer* t = earliest();
        return t == nullptr ? kNever : t->when_;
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
    bool has_due() const {
        const Timer* t = earliest();
        return t != nullptr && t->when_ <= now_;
    }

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
    static bool earlier(const Timer* a, const Timer* b) {
        return a->when_ != b->when_ ? a->when_ < b->when_ : a->seq_ < b->seq_;
    }
    Timer* earliest() const {
        if (!earliest_known_) [[unlikely]]
            find_earliest();
        return earliest_;
    }
    void find_earliest() const;
    void arm(Timer* timer);
    void disarm(Timer* timer);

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
    std::vector<Timer*> armed_;
    // Finding the earliest changes no expiry: the const queries may do it.
    mutable Timer* earliest_ = nullptr;
    mutable bool earliest_known_ = true;
    std::vector<Segment> segments_;
    std::function<void()> on_clock_change_;
};

inline void Timer::after(Cycles delay) { at(engine_.now() + delay); }

inline void Timer::at(Cycles when) {
    in_ns_ = false;
    when_ = when;
    seq_ = engine_.next_seq_++;
    engine_.arm(this);
}

inline void Timer::cancel() {
    if (slot_ >= 0) engine_.disarm(this);
    when_ = kNever;
}

inline void Engine::arm(Timer* timer) {
    if (timer->slot_ < 0) {
        timer->slot_ = static_cast<int>(armed_.size());
        armed_.push_back(timer);
    }
    if (!earliest_known_) return;
    if (earliest_ == nullptr || earlier(timer, earliest_)) {
        earliest_ = timer;
    } else if (earliest_ == timer) {
        earliest_known_ = false;  // it moved later
    }
}

inline void Engine::disarm(Timer* timer) {
    const auto slot = static_cast<std::size_t>(timer->slot_);
    Timer* last = armed_.back();
    armed_[slot] = last;
    last->slot_ = static_cast<int>(slot);
    armed_.pop_back();
    timer->slot_ = -1;
    if (earliest_ == timer) earliest_known_ = false;
}

}  // namespace sim
