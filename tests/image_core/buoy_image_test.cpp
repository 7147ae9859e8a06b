// The real image with the world around it: it boots to its console lines,
// its stacks stay within the static worst case, and over three simulated
// minutes it puts the same bytes on both serial lines and the same requests
// to the relay as the firmware compiled for the virtual board.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "image_files.h"
#include "sim/buoy/buoy.h"
#include "sim/trace/recorders.h"

namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kSecond = 1000 * kMs;
constexpr int kModulePort = 0;
constexpr int kConsolePort = 3;
// The image runs its start-up as instructions (at the 4 MHz of the internal
// oscillator until the PLL is on) where the host build takes zero time: its
// bytes come a few milliseconds later, 5.8 ms at most when last measured.
constexpr std::uint64_t kByteTimeBoundNs = 8 * kMs;

struct WireByte {
    std::uint64_t t_ns;
    std::uint8_t byte;
};

// The bytes of one direction of one port.
using Wires = std::map<std::pair<int, bool>, std::vector<WireByte>>;

struct BuoyRun {
    Wires wires;
    std::vector<sim::http::RequestRecord> requests;
    std::vector<sim::ConsoleLine> console;
    std::vector<std::pair<std::string, std::string>> task_switches;
    // Each queue change: the operation, items waiting after it, length, item size.
    std::vector<std::tuple<sim::trace::QueueOp, unsigned, unsigned, unsigned>> queue_changes;
    std::vector<std::pair<std::uint64_t, unsigned>> basepri;  // time, value
    sim::RunStatus status;
    std::string halt_reason;
};

BuoyRun run_buoy(sim::WiflyFault fault, bool image, std::uint64_t ns) {
    sim::BuoyConfig config;
    config.module_fault = fault;
    sim::Buoy buoy(config);
    BuoyRun run;
    const auto wires = buoy.hub().subscribe(
        [&run](const sim::trace::UartByte& e) { run.wires[{e.port, e.tx}].push_back({e.t_ns, e.byte}); });
    const sim::trace::ConsoleTranscript console(buoy.hub());
    const sim::trace::RequestLog relay(buoy.hub(), sim::Buoy::relay_service());
    const auto switches = buoy.hub().subscribe([&run](const sim::trace::TaskSwitch& e) {
        run.task_switches.emplace_back(std::string(e.from), std::string(e.to));
    });
    const auto queues = buoy.hub().subscribe([&run](const sim::trace::QueueChange& e) {
        run.queue_changes.emplace_back(e.op, e.waiting, e.length, e.item_size);
    });
    const auto masks = buoy.hub().subscribe(
        [&run](const sim::trace::BasepriChange& e) { run.basepri.emplace_back(e.t_ns, e.value); });
    if (image)
        buoy.power_on_image(image_test::image_file("Nerifon").string());
    else
        buoy.power_on();
    run.status = buoy.run_for_ns(ns);
    run.halt_reason = buoy.board().halt_reason();
    run.requests = relay.records();
    run.console = console.lines();
    return run;
}

std::string bytes_of(const std::vector<WireByte>& wire) {
    std::string out;
    for (const WireByte& b : wire) out.push_back(static_cast<char>(b.byte));
    return out;
}

TEST(ImageBuoy, BootsToItsConsoleLines) {
    REQUIRE_IMAGE("Nerifon");
    const BuoyRun run = run_buoy(sim::WiflyFault::none, true, 100 * kMs);
    ASSERT_EQ(run.status, sim::RunStatus::deadline) << run.halt_reason;
    ASSERT_GE(run.console.size(), 2u);
    EXPECT_EQ(run.console[0].text, "Output Terminal Online");
    EXPECT_EQ(run.console[1].text, "Arrancando Sistema Adquisicion Boya ....");
}

// A run cut into slices (across the clock change of SystemInit and the
// sleeps of the idle task) is the run in one piece.
TEST(ImageBuoy, RunsTheSameInSlices) {
    REQUIRE_IMAGE("Nerifon");
    auto run = [](std::uint64_t slice_ns) {
        sim::Buoy buoy(sim::BuoyConfig{});
        const sim::trace::ConsoleTranscript console(buoy.hub());
        buoy.power_on_image(image_test::image_file("Nerifon").string());
        for (std::uint64_t t = 0; t < 300 * kMs; t += slice_ns) EXPECT_EQ(buoy.run_for_ns(slice_ns), sim::RunStatus::deadline);
        std::vector<std::pair<std::uint64_t, std::string>> lines;
        for (const auto& l : console.lines()) lines.emplace_back(l.t_ns, l.text);
        return std::make_pair(lines, buoy.image_core()->instructions());
    };
    const auto whole = run(300 * kMs);
    EXPECT_EQ(whole.first.size(), 3u);
    EXPECT_EQ(run(kMs / 8), whole);
}

// Each write of BASEPRI is reported where it happens, not when the core next
// decides on an exception: every tick's handler masks and unmasks.
TEST(ImageBuoy, ReportsEachBasepriChange) {
    REQUIRE_IMAGE("Nerifon");
    const BuoyRun run = run_buoy(sim::WiflyFault::none, true, kSecond);
    ASSERT_EQ(run.status, sim::RunStatus::deadline) << run.halt_reason;
    ASSERT_GT(run.basepri.size(), 1000u);
    std::size_t raised = 0, repeated = 0;
    for (std::size_t n = 1; n < run.basepri.size(); ++n) {
        raised += run.basepri[n].second == 0x28;
        repeated += run.basepri[n].second == run.basepri[n - 1].second;
    }
    EXPECT_EQ(repeated, 0u);
    // About a second of ticks, each raising the mask at least once.
    EXPECT_GT(raised, 900u);
}

// The worst cases of the static figures: "  name  used of size, ...".
std::map<std::string, std::uint32_t> static_stack_figures() {
    std::ifstream in(image_test::image_file("Nerifon").replace_extension(".figures.txt"));
    std::map<std::string, std::uint32_t> out;
    const std::regex line(R"(^  (\w+|main stack)  (\d+) of \d+)");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) out[m[1]] = static_cast<std::uint32_t>(std::stoul(m[2]));
    }
    return out;
}

TEST(ImageBuoy, MeasuredStacksStayWithinTheStaticWorstCase) {
    REQUIRE_IMAGE("Nerifon");
    const auto worst = static_stack_figures();
    ASSERT_TRUE(worst.count("main stack")) << "no figures file beside the image";
    sim::Buoy buoy(sim::BuoyConfig{});
    buoy.power_on_image(image_test::image_file("Nerifon").string());
    // One sample and one whole upload cycle, the deepest paths of both tasks.
    ASSERT_EQ(buoy.run_for_ns(70 * kSecond), sim::RunStatus::deadline) << buoy.board().halt_reason();
    const sim::image::ImageFigures f = buoy.image_core()->figures();

    std::vector<std::string> tasks;
    for (const auto& t : f.tasks) {
        tasks.push_back(t.task);
        ASSERT_TRUE(worst.count(t.task)) << t.task;
        EXPECT_GT(t.used_bytes, 0u) << t.task;
        EXPECT_LE(t.used_bytes, worst.at(t.task)) << t.task;
    }
    std::sort(tasks.begin(), tasks.end());
    EXPECT_EQ(tasks, (std::vector<std::string>{"prvIdleTask", "vRunReadSensors", "vRunSendDataSensors"}));
    ASSERT_TRUE(f.main_stack_used.has_value());
    EXPECT_GT(*f.main_stack_used, 0u);
    EXPECT_LE(*f.main_stack_used, worst.at("main stack"));
    // The kernel takes its heap at start-up and nothing later.
    EXPECT_EQ(f.heap_used, std::optional<std::uint32_t>(4888));
    EXPECT_EQ(f.heap_size, std::optional<std::uint32_t>(19456));
    EXPECT_GT(f.sleep_fraction(), 0.9);
    EXPECT_GT(f.instructions, 0u);
}

class Equivalence : public ::testing::TestWithParam<sim::WiflyFault> {};

TEST_P(Equivalence, ThreeMinutesGiveTheHostBytesAndRequests) {
    REQUIRE_IMAGE("Nerifon");
    const BuoyRun host = run_buoy(GetParam(), false, 180 * kSecond);
    const BuoyRun image = run_buoy(GetParam(), true, 180 * kSecond);
    ASSERT_EQ(image.status, sim::RunStatus::deadline) << image.halt_reason;
    ASSERT_EQ(host.status, sim::RunStatus::deadline) << host.halt_reason;

    for (const int port : {kModulePort, kConsolePort}) {
        for (const bool tx : {true, false}) {
            const auto h = host.wires.find({port, tx});
            const auto i = image.wires.find({port, tx});
            ASSERT_EQ(h == host.wires.end(), i == image.wires.end()) << "port " << port << (tx ? " tx" : " rx");
            if (h == host.wires.end()) continue;
            ASSERT_EQ(bytes_of(i->second), bytes_of(h->second)) << "port " << port << (tx ? " tx" : " rx");
            std::uint64_t largest = 0;
            for (std::size_t n = 0; n < h->second.size(); ++n) {
                const std::uint64_t a = h->second[n].t_ns, b = i->second[n].t_ns;
                largest = std::max(largest, a > b ? a - b : b - a);
            }
            EXPECT_LE(largest, kByteTimeBoundNs) << "port " << port << (tx ? " tx" : " rx");
            RecordProperty("largest_byte_time_difference_ns_port" + std::to_string(port) + (tx ? "_tx" : "_rx"),
                           std::to_string(largest));
        }
    }
    EXPECT_GT(host.wires.at({kConsolePort, true}).size(), 100u);

    // The kernel switches between the same tasks in the same order.
    EXPECT_GT(host.task_switches.size(), 100u);
    EXPECT_EQ(image.task_switches, host.task_switches);
    // The kernel's queues and mutexes change alike, the reading queue included.
    EXPECT_GT(std::count_if(host.queue_changes.begin(), host.queue_changes.end(),
                            [](const auto& c) { return std::get<3>(c) != 0; }),
              2);
    EXPECT_EQ(image.queue_changes, host.queue_changes);

    ASSERT_EQ(image.requests.size(), host.requests.size());
    for (std::size_t n = 0; n < host.requests.size(); ++n) {
        EXPECT_EQ(image.requests[n].method, host.requests[n].method);
        EXPECT_EQ(image.requests[n].path, host.requests[n].path);
        EXPECT_EQ(image.requests[n].host, host.requests[n].host);
        EXPECT_EQ(image.requests[n].status, host.requests[n].status);
        ASSERT_EQ(image.requests[n].params.size(), host.requests[n].params.size());
        for (std::size_t p = 0; p < host.requests[n].params.size(); ++p) {
            EXPECT_EQ(image.requests[n].params[p].name, host.requests[n].params[p].name);
            EXPECT_EQ(image.requests[n].params[p].value, host.requests[n].params[p].value);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, Equivalence, ::testing::Values(sim::WiflyFault::none, sim::WiflyFault::silent));

}  // namespace
