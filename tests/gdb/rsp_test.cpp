// The protocol's framing: checksums, escapes, acknowledgements, the
// interrupt byte and packets cut off or too long.
#include <gtest/gtest.h>

#include "sim/gdb/rsp.h"

namespace {

using sim::gdb::RspEvent;
using Kind = RspEvent::Kind;

std::vector<RspEvent> feed(const std::string& bytes, std::size_t max_payload = 16) {
    sim::gdb::RspReader reader(max_payload);
    std::vector<RspEvent> out;
    // Byte by byte: a packet split anywhere reads the same.
    for (const char c : bytes) reader.feed(std::string_view(&c, 1), out);
    return out;
}

struct FramingCase {
    std::string bytes;
    std::vector<Kind> kinds;
    std::string first_payload;
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, GivesTheEvents) {
    const FramingCase& c = GetParam();
    const auto events = feed(c.bytes);
    ASSERT_EQ(events.size(), c.kinds.size()) << c.bytes;
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].kind, c.kinds[i]) << c.bytes << " event " << i;
    if (!events.empty() && events[0].kind == Kind::packet) {
        EXPECT_EQ(events[0].payload, c.first_payload);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rsp, Framing,
    ::testing::Values(FramingCase{"$g#67", {Kind::packet}, "g"},
                      FramingCase{"$g#6A", {Kind::bad_checksum}, ""},           // wrong sum
                      FramingCase{"$g#zz", {Kind::bad_checksum}, ""},           // not hexadecimal
                      FramingCase{"$qC#b4", {Kind::packet}, "qC"},
                      FramingCase{"$qC#B4", {Kind::packet}, "qC"},              // either case of digits
                      FramingCase{"+-\x03", {Kind::ack, Kind::nak, Kind::interrupt}, ""},
                      FramingCase{"junk$?#3f", {Kind::packet}, "?"},            // noise before a packet
                      FramingCase{"$m0,4$?#3f", {Kind::packet}, "?"},           // a cut-off packet starts over
                      FramingCase{"$#00", {Kind::packet}, ""},                  // empty packet
                      FramingCase{"$0123456789abcdefX#ba", {Kind::too_long}, ""},  // 17 bytes, 16 taken
                      FramingCase{"$?#3f$?#00+", {Kind::packet, Kind::bad_checksum, Kind::ack}, "?"}));

TEST(Rsp, FrameEscapesAndSumsWhatItSends) {
    EXPECT_EQ(sim::gdb::frame(""), "$#00");
    EXPECT_EQ(sim::gdb::frame("OK"), "$OK#9a");
    // '#', '$', '}' and '*' go as '}' and the byte XOR 0x20; the sum covers the escapes.
    const std::string framed = sim::gdb::frame("a#b$c}d*");
    EXPECT_EQ(framed.substr(0, framed.size() - 3), "$a}\x03" "b}\x04" "c}]d}\x0a");
    const auto events = feed(framed, 64);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].kind, Kind::packet);
    EXPECT_EQ(sim::gdb::unescape(events[0].payload), "a#b$c}d*");
}

TEST(Rsp, NumbersAndHex) {
    EXPECT_EQ(sim::gdb::parse_number("10000000"), 0x10000000u);
    EXPECT_EQ(sim::gdb::parse_number("ffffffff"), 0xFFFFFFFFu);
    EXPECT_FALSE(sim::gdb::parse_number("100000000"));  // beyond 32 bits
    EXPECT_FALSE(sim::gdb::parse_number(""));
    EXPECT_FALSE(sim::gdb::parse_number("12g"));
    EXPECT_EQ(sim::gdb::word_hex(0x12345678), "78563412");
    EXPECT_EQ(sim::gdb::word_from_hex("78563412"), 0x12345678u);
    EXPECT_FALSE(sim::gdb::word_from_hex("785634"));
    EXPECT_FALSE(sim::gdb::from_hex("abc"));
    EXPECT_FALSE(sim::gdb::from_hex("zz"));
}

}  // namespace
