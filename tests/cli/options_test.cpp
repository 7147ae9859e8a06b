#include "options.h"

#include <gtest/gtest.h>

namespace {

using nerifon::parse_duration_ns;
using nerifon::parse_options;

TEST(Duration, UnitsAndErrors) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> ns;
    } cases[] = {
        {"90s", 90'000'000'000ull}, {"10m", 600'000'000'000ull}, {"24h", 86'400'000'000'000ull},
        {"1500ms", 1'500'000'000ull}, {"2", 2'000'000'000ull},   {"0.5s", 500'000'000ull},
        {"0s", std::nullopt},       {"-3m", std::nullopt},       {"abc", std::nullopt},
        {"", std::nullopt},         {"5x", std::nullopt},        {"1e30h", std::nullopt},
        {"1e-12s", std::nullopt},   {"ms", std::nullopt},        {"5mms", std::nullopt},
        // Compounds, from the largest unit down.
        {"1h30m", 5'400'000'000'000ull}, {"1d12h", 129'600'000'000'000ull}, {"2m30s500ms", 150'500'000'000ull},
        {"1.5h", 5'400'000'000'000ull},  {"30m1h", std::nullopt},           {"1h1h", std::nullopt},
        {"1h30", std::nullopt},          {"1h-30m", std::nullopt},
        // No hexadecimal, infinity, NaN, signs or blanks.
        {"0x10", std::nullopt},  {"0x10s", std::nullopt}, {"0x1p4", std::nullopt}, {"inf", std::nullopt},
        {"infs", std::nullopt},  {"nan", std::nullopt},   {"nans", std::nullopt},  {" 5m", std::nullopt},
        {"5m ", std::nullopt},   {"5 m", std::nullopt},   {"+5m", std::nullopt},   {"\t5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_duration_ns(c.text), c.ns) << c.text;
}

TEST(Options, GoodCommandLine) {
    auto r = parse_options({"--duration", "10m", "--temperature", "24.5", "--module-fault", "babbling", "--relay",
                            "127.0.0.1:8082", "--wire-log", "w.csv", "--relay-log", "r.jsonl", "--quiet",
                            "--no-timestamps", "--module-profile", "strict", "--scenario", "s.toml"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.options.module_profile, "strict");
    EXPECT_EQ(r.options.scenario, "s.toml");
    EXPECT_TRUE(r.options.given.contains("--duration"));
    EXPECT_FALSE(r.options.given.contains("--sensor-trace"));
    EXPECT_EQ(r.options.duration_ns, 600'000'000'000ull);
    EXPECT_EQ(*r.options.temperature_c, 24.5);
    EXPECT_EQ(r.options.module_fault, "babbling");
    EXPECT_EQ(r.options.relay, "127.0.0.1:8082");
    EXPECT_TRUE(r.options.quiet);
    EXPECT_FALSE(r.options.timestamps);
}

TEST(Options, GdbServerOnTheImage) {
    auto r = parse_options({"--image", "N.elf", "--gdb", "0", "--gdb-wait"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.options.gdb_port, 0);
    EXPECT_TRUE(r.options.gdb_wait);
    EXPECT_FALSE(r.options.allow_remote_gdb);
    EXPECT_FALSE(parse_options({"--image", "N.elf"}).options.gdb_port);
}

TEST(Options, ValuesJoinedByAnEqualsSignOrGivenApart) {
    auto r = parse_options({"--duration=1h30m", "--temperature=-5.5", "--wire-log=w.csv", "--relay-log", "r.jsonl",
                            "--reg-trace=regs.csv", "--reg-filter=UART0", "--summary-json=s.json"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.options.duration_ns, 5'400'000'000'000ull);
    EXPECT_EQ(*r.options.temperature_c, -5.5);
    EXPECT_EQ(r.options.wire_log, "w.csv");
    EXPECT_EQ(r.options.relay_log, "r.jsonl");
    EXPECT_EQ(r.options.reg_trace, "regs.csv");
    EXPECT_EQ(r.options.reg_filter, "UART0");
    EXPECT_EQ(r.options.summary_json, "s.json");
}

TEST(Options, AMissingValueNeverTakesTheNextOption) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--wire-log", "--quiet"}, {"--duration", "--realtime"}, {"--relay-log", "--wire-log", "w.csv"}}) {
        auto r = parse_options(args);
        EXPECT_NE(r.error.find(args[0]), std::string::npos) << r.error;
    }
}

TEST(Options, HelpNamesEveryModuleFaultWithWhatItDoes) {
    const std::string help = nerifon::usage();
    for (const char* line : {"  babbling    never quiet", "  refused     every open fails", "(default 3m)",
                             "130 stopped by SIGINT", "--summary-json FILE"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

TEST(Options, UsageErrorsNameTheProblem) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--duration"}, "--duration"},
        {{"--duration", "soon"}, "soon"},
        {{"--temperature", "warm"}, "warm"},
        {{"--temperature", "300"}, "outside"},
        {{"--module-fault", "melted"}, "melted"},
        {{"--relay", "localhost"}, "HOST:PORT"},
        {{"--relay", "localhost:99999"}, "port"},
        {{"--temperature", "20", "--sensor-trace", "t.csv"}, "exclude"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--duration=0x10"}, "0x10"},
        {{"--temperature", "nan"}, "nan"},
        {{"--temperature", "0x14"}, "0x14"},
        {{"--wire-log="}, "--wire-log"},
        {{"--reg-filter", "UART0"}, "--reg-trace"},
        {{"--relay", "localhost:0x1f90"}, "port"},
        {{"--module-profile", "picky"}, "picky"},
        {{"--scenario="}, "--scenario"},
        {{"--gdb", "3333"}, "needs --image"},
        {{"--image", "N.elf", "--gdb", "65536"}, "65536"},
        {{"--image", "N.elf", "--gdb", "0x10"}, "0x10"},
        {{"--image", "N.elf", "--gdb-wait"}, "--gdb-wait needs --gdb"},
        {{"--image", "N.elf", "--allow-remote-gdb"}, "--allow-remote-gdb needs --gdb"},
    };
    for (const Case& c : cases) {
        auto r = parse_options(c.args);
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line: " << r.error;
    }
}

}  // namespace

namespace {

TEST(Options, WindowsPowerTableAndBattery) {
    auto r = parse_options({"--duration", "2h", "--vcd", "run.vcd", "--vcd-window", "0-90s", "--timeline", "t.svg",
                            "--timeline-window=1h-1h1m30s", "--power-table", "parts.json", "--battery-mah", "2500"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.options.vcd_from_ns, 0u);
    EXPECT_EQ(r.options.vcd_to_ns, 90'000'000'000ull);
    EXPECT_EQ(r.options.timeline_from_ns, 3'600'000'000'000ull);
    EXPECT_EQ(r.options.timeline_to_ns, 3'690'000'000'000ull);
    EXPECT_EQ(r.options.power_table, "parts.json");
    EXPECT_EQ(r.options.battery_mah, 2500.0);
    const auto j = nerifon::options_json(r.options);
    EXPECT_EQ(j["vcd_window_ns"], nlohmann::ordered_json::array({0, 90'000'000'000ull}));
    EXPECT_EQ(j["battery_mah"], 2500.0);
    EXPECT_EQ(nerifon::parse_window_ns("1m-2m30s"), (std::pair<std::uint64_t, std::uint64_t>{60'000'000'000ull, 150'000'000'000ull}));
    for (const char* bad : {"", "-", "1m", "1m-", "-1m", "1m-2m-3m", "x-1m", "0x1-1m"})
        EXPECT_FALSE(nerifon::parse_window_ns(bad)) << bad;
}

}  // namespace
