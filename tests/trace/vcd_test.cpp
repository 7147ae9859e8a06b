// The VCD of an upload cycle read back: its UART lines decode to the wire
// log's bytes, a window holds exactly that span of the whole run's
// waveform, and the GTKWave save file names only what the VCD holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "sim/trace/vcd_trace.h"
#include "trace_fixture.h"
#include "vcd_reader.h"

namespace tracetest {
namespace {

struct CycleRun {
    Scratch scratch;
    Vcd vcd;
    std::string wire_log;
};

// One upload cycle with its VCD (in a window or whole) and wire log.
void cycle(CycleRun& r, std::uint64_t from_ns = 0, std::optional<std::uint64_t> to_ns = {}) {
    sim::BuoyConfig config;
    config.views.vcd = r.scratch.path("cycle.vcd");
    config.views.vcd_from_ns = from_ns;
    config.views.vcd_to_ns = to_ns;
    r.wire_log = r.scratch.path("wire.csv");
    config.outputs.wire_log = r.wire_log;
    sim::Buoy buoy(config);
    ASSERT_EQ(run(buoy, kCycleRunNs), 0);
    r.vcd = read_vcd(config.views.vcd);
}

TEST(Vcd, UartLinesDecodeToTheWireLogsBytes) {
    CycleRun r;
    ASSERT_NO_FATAL_FAILURE(cycle(r));
    EXPECT_EQ(r.vcd.timescale, "1ns");
    const std::string tx = wire_bytes(r.wire_log, 0, true);
    ASSERT_NE(tx.find("join "), std::string::npos);
    EXPECT_EQ(decode_uart(r.vcd.signal("buoy.uart0.uart0_txd")), tx);
    EXPECT_EQ(decode_uart(r.vcd.signal("buoy.uart0.uart0_rxd")), wire_bytes(r.wire_log, 0, false));
    EXPECT_EQ(decode_uart(r.vcd.signal("buoy.uart3.uart3_txd")), wire_bytes(r.wire_log, 3, true));
    // The byte signal shows each byte from its start bit, high impedance between frames.
    std::string shown;
    for (const VcdChange& c : r.vcd.signal("buoy.uart0.uart0_tx_byte").changes)
        if (c.value >= 0) shown.push_back(static_cast<char>(c.value));
    EXPECT_EQ(r.vcd.signal("buoy.uart0.uart0_tx_byte").changes.front().value, -1);
    // Equal bytes back to back ("$$$") still show one change each.
    EXPECT_EQ(shown, tx);
}

TEST(Vcd, CoreAndModuleSignalsFollowTheCycle) {
    CycleRun r;
    ASSERT_NO_FATAL_FAILURE(cycle(r));
    const Vcd& v = r.vcd;
    // The reset pulse on P0.22: low, then high for good.
    EXPECT_EQ(v.signal("buoy.core.task").width, 8u);
    const auto& reset = v.signal("buoy.gpio.p0_22").changes;
    ASSERT_GE(reset.size(), 3u);
    EXPECT_EQ(reset.back().value, 1);
    // The module ends the cycle closed, the queue holds no reading, the core sleeps.
    EXPECT_EQ(v.signal("buoy.module.state").changes.back().value, 6);
    EXPECT_EQ(v.signal("buoy.kernel.reading_queue_fill").at(kCycleRunNs - kSecond), 0);
    std::set<std::int64_t> exceptions;
    for (const VcdChange& c : v.signal("buoy.core.exception").changes) exceptions.insert(c.value);
    // The handlers that take time (the UARTs' read their registers) show.
    for (std::int64_t e : {0, 21, 24}) EXPECT_TRUE(exceptions.count(e)) << e;
    for (const VcdChange& c : v.signal("buoy.irq.UART0").changes) EXPECT_TRUE(c.value == 0 || c.value == 1);
    EXPECT_GT(v.signal("buoy.irq.UART0").changes.size(), 100u);
    EXPECT_GT(v.signal("buoy.core.sleeping").changes.size(), 100u);
    EXPECT_GT(v.signal("buoy.core.task").changes.size(), 10u);
}

TEST(Vcd, AWindowHoldsThatSpanOfTheWholeRun) {
    constexpr std::uint64_t kFrom = 12 * kSecond + 345;  // the set-up's commands, mid-frame or not
    constexpr std::uint64_t kTo = 23 * kSecond;
    CycleRun whole, window;
    ASSERT_NO_FATAL_FAILURE(cycle(whole));
    ASSERT_NO_FATAL_FAILURE(cycle(window, kFrom, kTo));
    EXPECT_EQ(window.vcd.first_ns, kFrom);
    EXPECT_EQ(window.vcd.last_ns, kTo);
    std::size_t changes = 0;
    for (const auto& [name, w] : window.vcd.signals) {
        const VcdSignal& all = whole.vcd.signal(name);
        EXPECT_EQ(w.changes.front().value, all.at(kFrom)) << name;
        std::vector<std::pair<std::uint64_t, std::int64_t>> inside, expected;
        for (std::size_t i = 1; i < w.changes.size(); ++i) inside.emplace_back(w.changes[i].t_ns, w.changes[i].value);
        for (const VcdChange& c : all.changes)
            if (c.t_ns > kFrom && c.t_ns <= kTo) expected.emplace_back(c.t_ns, c.value);
        EXPECT_EQ(inside, expected) << name;
        changes += inside.size();
    }
    EXPECT_GT(changes, 1000u);
}

TEST(Vcd, WindowBeyondTheRunsEndStopsAtIt) {
    CycleRun r;
    ASSERT_NO_FATAL_FAILURE(cycle(r, 30 * kSecond, 60 * kSecond));
    EXPECT_EQ(r.vcd.first_ns, 30 * kSecond);
    EXPECT_EQ(r.vcd.last_ns, kCycleRunNs);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(Vcd, SaveFileNamesTheVcdsSignalsAndTranslatesTheirValues) {
    CycleRun r;
    ASSERT_NO_FATAL_FAILURE(cycle(r));
    const sim::trace::VcdSideFiles side = sim::trace::vcd_side_files(r.scratch.path("cycle.vcd"));
    EXPECT_EQ(side.gtkw, r.scratch.path("cycle.gtkw"));
    const auto gtkw = lines_of(read_text(side.gtkw));
    int depth = 0;
    std::size_t traces = 0, translated = 0;
    bool translate_next = false;
    for (std::size_t i = 0; i < gtkw.size(); ++i) {
        const std::string& l = gtkw[i];
        ASSERT_FALSE(l.empty());
        if (l[0] == '[') {
            ASSERT_NE(l.find(']'), std::string::npos) << l;
            if (l.starts_with("[dumpfile] ")) {
                EXPECT_EQ(l, "[dumpfile] \"" + std::filesystem::absolute(r.scratch.path("cycle.vcd")).string() + "\"");
            }
        } else if (l[0] == '@') {
            const unsigned long flags = std::stoul(l.substr(1), nullptr, 16);
            ASSERT_LT(i + 1, gtkw.size());
            const std::string& next = gtkw[++i];
            if (flags & 0x800000) {  // a group's start: a blank row named after the group
                ASSERT_EQ(next[0], '-');
                ++depth;
            } else if (flags & 0x1000000) {
                ASSERT_EQ(next[0], '-');
                --depth;
                ASSERT_GE(depth, 0);
            } else {
                const std::string name = next.substr(0, next.find('['));
                EXPECT_EQ(r.vcd.signals.count(name), 1u) << next;
                if (flags & 0x2000) {
                    EXPECT_TRUE(translate_next) << next;
                    ++translated;
                }
                translate_next = false;
                ++traces;
            }
        } else if (l[0] == '*') {
            // The zoom (a number), the marker and the 26 named markers (-1: none).
            std::istringstream fields(l.substr(1));
            double zoom = 0;
            ASSERT_TRUE(fields >> zoom) << l;
            int markers = 0;
            for (long long m; fields >> m; ++markers) EXPECT_EQ(m, -1);
            EXPECT_EQ(markers, 27) << l;
        } else if (l[0] == '^') {
            // "^N FILE": a translate filter file of "decimal text" lines.
            const std::string file = l.substr(l.find(' ') + 1);
            for (const std::string& entry : lines_of(read_text(file))) {
                const auto space = entry.find(' ');
                ASSERT_NE(space, std::string::npos) << entry;
                EXPECT_NO_THROW((void)std::stoi(entry.substr(0, space))) << entry;
                EXPECT_GT(entry.size(), space + 1) << entry;
            }
            translate_next = true;
        } else {
            FAIL() << "unexpected save file line: " << l;
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(translated, 4u);  // task, exception, module state and power
    EXPECT_GT(traces, 40u);
    // Every task code the VCD holds has its name.
    const auto tasks = lines_of(read_text(side.tasks));
    for (const VcdChange& c : r.vcd.signal("buoy.core.task").changes)
        EXPECT_LT(static_cast<std::size_t>(c.value), tasks.size());
    EXPECT_NE(read_text(side.tasks).find("IDLE"), std::string::npos);
    EXPECT_NE(read_text(side.exceptions).find("15 SysTick"), std::string::npos);
}

TEST(Vcd, ADeviceTakesTheVcdWithoutSideFiles) {
    EXPECT_TRUE(sim::trace::vcd_side_files("/dev/null").all().empty());
    EXPECT_EQ(sim::trace::vcd_side_files("out/run").gtkw, "out/run.gtkw");
    EXPECT_EQ(sim::trace::vcd_side_files("day.vcd").tasks, "day.tasks.txt");
}

}  // namespace
}  // namespace tracetest
