#include "sim/parse/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using sim::parse::Base;

TEST(StrictNumber, UnsignedIntegers) {
    struct Case {
        const char* text;
        Base base;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", Base::decimal, 0},
        {"4096", Base::decimal, 4096},
        {"18446744073709551615", Base::decimal, UINT64_MAX},
        {"18446744073709551616", Base::decimal, std::nullopt},
        {"0x1000", Base::decimal, std::nullopt},
        {"0x1000", Base::hex_prefixed, 0x1000},
        {"0X4000c000", Base::hex_prefixed, 0x4000C000},
        {"4096", Base::hex_prefixed, 4096},
        {"0x", Base::hex_prefixed, std::nullopt},
        {"0x-1", Base::hex_prefixed, std::nullopt},
        {"ff", Base::hex_prefixed, std::nullopt},
        {"", Base::decimal, std::nullopt},
        {"-1", Base::decimal, std::nullopt},
        {"+1", Base::decimal, std::nullopt},
        {" 1", Base::decimal, std::nullopt},
        {"1 ", Base::decimal, std::nullopt},
        {"1k", Base::decimal, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::parse::unsigned_integer(c.text, c.base), c.value) << c.text;
}

TEST(StrictNumber, Decimals) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"20", 20.0},         {"-5.5", -5.5},          {"+2", 2.0},         {".5", 0.5},
        {"5.", 5.0},          {"1e3", 1000.0},         {"2.5E-1", 0.25},    {"1e400", std::nullopt},
        {"", std::nullopt},   {".", std::nullopt},     {"-", std::nullopt}, {"1e", std::nullopt},
        {"e5", std::nullopt}, {"0x10", std::nullopt},  {"0x1p4", std::nullopt}, {"inf", std::nullopt},
        {"-inf", std::nullopt}, {"nan", std::nullopt}, {"infinity", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"1,5", std::nullopt},   {"--1", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sim::parse::decimal(c.text), c.value) << c.text;
}

}  // namespace
