// The SVG timeline: the first upload cycle by default, rendered by
// rsvg-convert, with a lane per task, the cycle's requests and the commands
// on UART0; a window of the user's instead; labels that never show the key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "sim/trace/recorders.h"
#include "sim/trace/timeline.h"
#include "trace_fixture.h"
#include "wifi_settings.h"

namespace tracetest {
namespace {

void expect_renders(const Scratch& scratch, const std::string& svg) {
    const std::string png = scratch.path("timeline.png");
    const std::string command = std::string(RSVG_CONVERT) + " -o '" + png + "' '" + svg + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_GT(std::filesystem::file_size(png), 10'000u);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The elements of one lane.
std::string lane(const std::string& svg, const std::string& id) {
    const auto start = svg.find("<g id=\"" + id + "\">");
    if (start == std::string::npos) return {};
    return svg.substr(start, svg.find("</g>", start) - start);
}

// The texts a lane shows (its tooltips left out).
std::vector<std::string> texts(const std::string& svg) {
    std::vector<std::string> out;
    for (auto at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const auto start = svg.find('>', at) + 1;
        out.push_back(svg.substr(start, svg.find("</text>", start) - start));
    }
    return out;
}

std::size_t shown(const std::string& svg, const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& t : texts(svg)) n += t.starts_with(prefix) ? 1 : 0;
    return n;
}

// "virtual time since reset, 0.224 s to 29.274 s"
std::pair<double, double> span_of(const std::string& svg) {
    std::smatch m;
    const std::regex re("since reset, ([0-9.]+) s to ([0-9.]+) s");
    if (!std::regex_search(svg, m, re)) return {-1, -1};
    return {std::stod(m[1]), std::stod(m[2])};
}

TEST(Timeline, FirstUploadCycleByDefault) {
    Scratch scratch;
    sim::BuoyConfig config;
    config.views.timeline = scratch.path("timeline.svg");
    sim::Buoy buoy(config);
    std::set<std::string> tasks;
    auto task_names = buoy.hub().subscribe([&](const sim::trace::TaskState& e) { tasks.emplace(e.task); });
    std::uint64_t received_ns = 0, closed_ns = 0;
    auto receive = buoy.hub().subscribe([&](const sim::trace::QueueChange& e) {
        if (e.item_size != 0 && e.op == sim::trace::QueueOp::receive && received_ns == 0) received_ns = e.t_ns;
    });
    auto close = buoy.hub().subscribe([&](const sim::trace::ModuleClose& e) {
        if (closed_ns == 0) closed_ns = e.t_ns;
    });
    sim::trace::ConsoleTranscript console(buoy.hub());
    sim::trace::RequestLog relay(buoy.hub(), sim::Buoy::relay_service());
    ASSERT_EQ(run(buoy, kCycleRunNs), 0);

    const std::string svg = read_text(config.views.timeline);
    ASSERT_NO_FATAL_FAILURE(expect_renders(scratch, config.views.timeline));
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(count(svg, "<g id=\"lane-task-"), tasks.size());
    for (const std::string& t : tasks) EXPECT_EQ(count(svg, "<g id=\"lane-task-" + t + "\">"), 1u) << t;

    // From the "Recibido" line (the console line after the receive) to the close.
    const sim::ConsoleLine* recibido = nullptr;
    for (const auto& line : console.lines())
        if (line.t_ns >= received_ns && recibido == nullptr) recibido = &line;
    ASSERT_NE(recibido, nullptr);
    EXPECT_TRUE(recibido->text.starts_with("Recibido")) << recibido->text;
    const auto [from_s, to_s] = span_of(svg);
    EXPECT_LE(from_s, recibido->t_ns / 1e9 + 0.0005);
    EXPECT_GE(from_s, received_ns / 1e9 - 0.0005);
    EXPECT_GE(to_s, closed_ns / 1e9);
    EXPECT_LT(to_s, closed_ns / 1e9 + 1.0);

    // The cycle's two requests with their status, and the commands that carried them.
    ASSERT_EQ(relay.records().size(), 2u);
    const std::string requests = lane(svg, "lane-relay");
    for (const auto& r : relay.records()) EXPECT_EQ(shown(requests, "GET " + r.path + ": 200"), 1u) << r.path;
    const std::string tx = lane(svg, "lane-uart0-tx");
    for (const char* label : {"$$$", "join ", "open ", "GET .../stats", "GET .../SetSensorValueById", "close"})
        EXPECT_EQ(shown(tx, label), 1u) << label;
    EXPECT_EQ(shown(lane(svg, "lane-uart0-rx"), "CMD"), 1u);
    EXPECT_EQ(svg.find(NERIFON_WLAN_KEY), std::string::npos);
    EXPECT_EQ(shown(tx, "set wlan key ..."), 1u);
}

TEST(Timeline, AWindowOfTheUsersChoice) {
    Scratch scratch;
    sim::BuoyConfig config;
    config.views.timeline = scratch.path("window.svg");
    config.views.timeline_from_ns = 5 * kSecond;
    config.views.timeline_to_ns = 9 * kSecond;
    sim::Buoy buoy(config);
    ASSERT_EQ(run(buoy, kCycleRunNs), 0);
    const std::string svg = read_text(config.views.timeline);
    ASSERT_NO_FATAL_FAILURE(expect_renders(scratch, config.views.timeline));
    EXPECT_EQ(span_of(svg), (std::pair<double, double>{5.0, 9.0}));
    const std::string tx = lane(svg, "lane-uart0-tx");
    EXPECT_EQ(shown(tx, "$$$"), 1u);  // command mode is entered about 8.2 s after reset
    EXPECT_EQ(shown(tx, "join "), 0u);
    EXPECT_EQ(shown(lane(svg, "lane-relay"), "GET "), 0u);
    EXPECT_EQ(count(svg, "<g id=\"lane-task-"), 3u);
}

TEST(Timeline, ARunWithoutACycleSaysSo) {
    Scratch scratch;
    sim::BuoyConfig config;
    config.views.timeline = scratch.path("none.svg");
    sim::Buoy buoy(config);
    ASSERT_EQ(run(buoy, kSecond / 10), 0);  // before the first reading
    const std::string svg = read_text(config.views.timeline);
    ASSERT_NO_FATAL_FAILURE(expect_renders(scratch, config.views.timeline));
    EXPECT_NE(svg.find("no upload cycle"), std::string::npos);
}

TEST(Timeline, CommandLabels) {
    struct Case {
        const char* bytes;
        const char* label;
    } cases[] = {
        {"$$$", "$$$"},
        {"set wlan key 0123456789abcdef0123456789a\r\n", "set wlan key ..."},
        {"set wlan phrase secret\r\n", "set wlan phrase ..."},
        {"join bya\r\n", "join bya"},
        {"open relay.boya.local 8082\r\n", "open relay.boya.local 8082"},
        {"GET /quel/rest/stats?nid=1&data=2 HTTP/1.1\r\nHost: x\r\n\r\n", "GET .../stats"},
        {"GET / HTTP/1.0\r\n", "GET /"},
        {"close\r\n", "close"},
        {"\x01\x02zz\r\n", "..zz"},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::trace::Timeline::command_label(c.bytes), c.label) << c.bytes;
}

}  // namespace
}  // namespace tracetest
