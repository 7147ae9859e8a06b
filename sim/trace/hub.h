// The observation point: models report typed, time-stamped events (events.h)
// to the hub they were given, and whoever wants them subscribes. Each kind of
// event has its own subscriber list; a kind that nobody subscribed to costs
// the reporter one test of a bit.
//
//     trace::Subscription s = hub.subscribe([&](const trace::PinChange& e) { ... });
//
// A subscription ends when its handle is destroyed or reset(), also from
// within a delivery; a subscriber added during a delivery hears the next
// event. Subscriptions end before their hub does.
#pragma once

#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/engine/engine.h"
#include "sim/trace/events.h"

namespace sim::trace {

class Hub;

class Subscription {
public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept
        : hub_(std::exchange(other.hub_, nullptr)), end_(other.end_), id_(other.id_) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            hub_ = std::exchange(other.hub_, nullptr);
            end_ = other.end_;
            id_ = other.id_;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
        if (hub_ != nullptr) end_(*std::exchange(hub_, nullptr), id_);
    }
    bool active() const { return hub_ != nullptr; }

private:
    friend class Hub;
    using EndFn = void (*)(Hub&, std::uint64_t);
    Subscription(Hub* hub, EndFn end, std::uint64_t id) : hub_(hub), end_(end), id_(id) {}

    Hub* hub_ = nullptr;
    EndFn end_ = nullptr;
    std::uint64_t id_ = 0;
};

namespace detail {

template <typename E, typename List>
struct IndexOf;
template <typename E, typename... Es>
struct IndexOf<E, EventList<E, Es...>> : std::integral_constant<unsigned, 0> {};
template <typename E, typename F, typename... Es>
struct IndexOf<E, EventList<F, Es...>> : std::integral_constant<unsigned, 1 + IndexOf<E, EventList<Es...>>::value> {};

// The event type a subscriber's call operator takes.
template <typename F>
struct EventOf : EventOf<decltype(&F::operator())> {};
template <typename C, typename R, typename A>
struct EventOf<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
};
template <typename C, typename R, typename A>
struct EventOf<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};

template <typename E>
class Channel {
public:
    using Fn = std::function<void(const E&)>;

    void add(std::uint64_t id, Fn fn) { (depth_ > 0 ? added_ : slots_).push_back({id, std::move(fn)}); }
    void remove(std::uint64_t id) {
        for (auto* list : {&slots_, &added_}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (it->id != id) continue;
                if (depth_ > 0) {
                    it->id = 0;  // a tombstone until the delivery ends
                    ++dead_;
                } else {
                    list->erase(it);
                }
                return;
            }
        }
    }
    bool empty() const { return slots_.size() + added_.size() == dead_; }

    void deliver(const E& event) {
        ++depth_;
        // Slots added meanwhile wait in added_, so the range stays valid.
        for (Slot *s = slots_.data(), *end = s + slots_.size(); s != end; ++s)
            if (s->id != 0) s->fn(event);
        if (--depth_ == 0 && (dead_ > 0 || !added_.empty())) settle();
    }

private:
    struct Slot {
        std::uint64_t id;
        Fn fn;
    };
    void settle() {
        std::erase_if(slots_, [](const Slot& s) { return s.id == 0; });
        std::erase_if(added_, [](const Slot& s) { return s.id == 0; });
        dead_ = 0;
        for (Slot& s : added_) slots_.push_back(std::move(s));
        added_.clear();
    }

    std::vector<Slot> slots_;
    std::vector<Slot> added_;
    int depth_ = 0;
    std::size_t dead_ = 0;
};

template <typename List>
struct Channels;
template <typename... Es>
struct Channels<EventList<Es...>> {
    static_assert(sizeof...(Es) <= 32, "one bit of the hub's mask per kind");
    using type = std::tuple<Channel<Es>...>;
};

}  // namespace detail

class Hub {
public:
    explicit Hub(const Engine& engine) : engine_(engine) {}
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;
    ~Hub() = default;

    std::uint64_t now_ns() const { return engine_.now_ns(); }
    const Engine& engine() const { return engine_; }

    template <typename E>
    static constexpr unsigned kind = detail::IndexOf<E, AllEvents>::value;

    template <typename E>
    bool wants() const {
        return (active_ >> kind<E>)&1u;
    }

    // Delivers an event whose time the reporter set.
    template <typename E>
    void report(const E& event) {
        if (wants<E>()) channel<E>().deliver(event);
    }

    // Delivers an event that happens now; the fields after the time are
    // given in order.
    template <typename E, typename... Fields>
    void emit(Fields&&... fields) {
        if (wants<E>()) channel<E>().deliver(E{now_ns(), std::forward<Fields>(fields)...});
    }

    template <typename F>
    [[nodiscard]] Subscription subscribe(F&& subscriber) {
        using E = typename detail::EventOf<std::decay_t<F>>::type;
        const std::uint64_t id = next_id_++;
        channel<E>().add(id, std::function<void(const E&)>(std::forward<F>(subscriber)));
        active_ |= 1u << kind<E>;
        return Subscription(this, &Hub::end<E>, id);
    }

private:
    template <typename E>
    detail::Channel<E>& channel() {
        return std::get<detail::Channel<E>>(channels_);
    }
    template <typename E>
    static void end(Hub& hub, std::uint64_t id) {
        detail::Channel<E>& c = hub.channel<E>();
        c.remove(id);
        if (c.empty()) hub.active_ &= ~(1u << kind<E>);
    }

    const Engine& engine_;
    std::uint32_t active_ = 0;
    std::uint64_t next_id_ = 1;
    detail::Channels<AllEvents>::type channels_;
};

}  // namespace sim::trace
