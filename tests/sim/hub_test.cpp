// The observation point: per-kind subscriber lists, RAII subscriptions that
// may end or begin in the middle of a delivery.
#include "sim/trace/hub.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using sim::trace::PinChange;

void note(std::string& heard, char who, int pin) {
    heard += who;
    heard += std::to_string(pin);
}

struct HubTest : ::testing::Test {
    sim::Engine engine{100'000'000};
    sim::trace::Hub hub{engine};
    void pin(int n) { hub.emit<PinChange>(0, n, true); }
};

TEST_F(HubTest, OnlyTheKindsSubscribedToAreWantedAndStampedNow) {
    EXPECT_FALSE(hub.wants<PinChange>());
    std::vector<std::uint64_t> times;
    {
        const auto s = hub.subscribe([&](const PinChange& e) { times.push_back(e.t_ns); });
        EXPECT_TRUE(hub.wants<PinChange>());
        EXPECT_FALSE(hub.wants<sim::trace::ExceptionEntry>());
        engine.advance(7);  // 70 ns
        pin(1);
    }
    EXPECT_FALSE(hub.wants<PinChange>());
    pin(2);
    EXPECT_EQ(times, std::vector<std::uint64_t>{70});
}

TEST_F(HubTest, SubscriptionsEndByResetOrMoveAndMayEndDuringADelivery) {
    std::string heard;
    sim::trace::Subscription a, b, c;
    a = hub.subscribe([&](const PinChange& e) {
        note(heard, 'a', e.pin);
        b.reset();  // the next one in line hears nothing from now on
    });
    b = hub.subscribe([&](const PinChange& e) { note(heard, 'b', e.pin); });
    c = hub.subscribe([&](const PinChange& e) {
        note(heard, 'c', e.pin);
        c.reset();  // ends itself
    });
    pin(1);
    pin(2);
    EXPECT_EQ(heard, "a1c1a2");
    sim::trace::Subscription moved = std::move(a);
    EXPECT_FALSE(a.active());
    EXPECT_TRUE(moved.active());
    moved = {};
    EXPECT_FALSE(hub.wants<PinChange>());
}

TEST_F(HubTest, ASubscriberAddedDuringADeliveryHearsTheNextEvent) {
    std::vector<sim::trace::Subscription> added;
    std::string heard;
    const auto first = hub.subscribe([&](const PinChange& e) {
        note(heard, 'f', e.pin);
        if (added.empty())
            added.push_back(hub.subscribe([&](const PinChange& n) { note(heard, 'n', n.pin); }));
    });
    pin(1);
    pin(2);
    EXPECT_EQ(heard, "f1f2n2");
}

}  // namespace
