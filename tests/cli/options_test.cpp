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
    };
    for (const Case& c : cases) EXPECT_EQ(parse_duration_ns(c.text), c.ns) << c.text;
}

TEST(Options, GoodCommandLine) {
    auto r = parse_options({"--duration", "10m", "--temperature", "24.5", "--module-fault", "babbling", "--relay",
                            "127.0.0.1:8082", "--wire-log", "w.csv", "--relay-log", "r.jsonl", "--quiet",
                            "--no-timestamps"});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.options.duration_ns, 600'000'000'000ull);
    EXPECT_EQ(*r.options.temperature_c, 24.5);
    EXPECT_EQ(r.options.module_fault, "babbling");
    EXPECT_EQ(r.options.relay, "127.0.0.1:8082");
    EXPECT_TRUE(r.options.quiet);
    EXPECT_FALSE(r.options.timestamps);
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
    };
    for (const Case& c : cases) {
        auto r = parse_options(c.args);
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line: " << r.error;
    }
}

}  // namespace
