#include "sim/engine/engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Engine, FiresInTimeOrderAndSameTimeInScheduleOrder) {
    sim::Engine e(100'000'000);
    std::vector<int> order;
    sim::Timer a(e, [&] { order.push_back(1); });
    sim::Timer b(e, [&] { order.push_back(2); });
    sim::Timer c(e, [&] { order.push_back(3); });
    c.at(50);
    a.at(20);
    b.at(20);
    e.advance_to(100);
    e.run_due();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Engine, RescheduleReplacesAndCancelRemoves) {
    sim::Engine e(100'000'000);
    int fired = 0;
    sim::Timer t(e, [&] { ++fired; });
    t.at(10);
    t.at(30);
    e.advance_to(20);
    e.run_due();
    EXPECT_EQ(fired, 0);
    t.cancel();
    e.advance_to(40);
    e.run_due();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(e.next_event(), sim::kNever);
}

TEST(Engine, NanosecondsFollowTheClockPiecewise) {
    sim::Engine e(4'000'000);  // 250 ns per cycle
    e.advance_to(4);
    EXPECT_EQ(e.now_ns(), 1000u);
    e.set_core_clock(100'000'000);  // 10 ns per cycle from here
    e.advance(99'000);
    EXPECT_EQ(e.now_ns(), 1000u + 990'000u);
    EXPECT_EQ(e.cycles_for_ns(990'000), 99'000u);
    EXPECT_EQ(e.to_ns(2), 500u);
}

TEST(Engine, ExpiryInNanosecondsHoldsAcrossAClockChange) {
    sim::Engine e(4'000'000);
    std::uint64_t fired_ns = 0;
    sim::Timer in_ns(e, [&] { fired_ns = e.now_ns(); });
    sim::Timer in_cycles(e, [] {});
    in_ns.at_ns(5'000'000);    // 5 ms
    in_cycles.at(40'000);      // a cycle count: sooner once the clock is faster
    e.advance_to(4'000);       // 1 ms
    e.set_core_clock(100'000'000);
    EXPECT_EQ(e.next_event(), in_cycles.when());
    e.advance_to(e.at_ns(5'000'000));
    e.run_due();
    EXPECT_EQ(fired_ns, 5'000'000u);
}

TEST(Engine, NextEventExcludingATimer) {
    sim::Engine e(1'000'000);
    sim::Timer a(e, [] {}), b(e, [] {}), c(e, [] {});
    a.at(5);
    b.at(9);
    c.at(7);
    EXPECT_EQ(e.next_event_excluding(a), 7u);
    EXPECT_EQ(e.next_event_excluding(b), 5u);
}

}  // namespace
