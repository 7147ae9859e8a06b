// The feed value query against crafted replies.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "WiFly.h"
#include "quelion.h"
#include "task.h"
#include "uart.h"
#include "wifi_board.h"

namespace {

using wifitest::WifiBoard;

// Feed value query.
const std::string kFeedRequestEnd = "Connection: keep-alive\r\n\r\n\r\n\r\n";
const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
const std::string kFeed = "<html> <title>Quelion Feed</title><body><h1>";
const std::string kTail = "</h1></body></html>\r\n";

std::string page(const std::string& feed_line) { return kHead + feed_line + "\r\n"; }

// A reply of the given length whose feed line starts at character start.
std::string paddedReply(std::size_t start, const std::string& feed_line, std::size_t total) {
    std::string reply = "HTTP/1.1 200 OK\r\n";
    reply += std::string(start - reply.size() - 2, 'a') + "\r\n" + feed_line;
    reply += std::string(total - reply.size() - 2, 'z') + "\r\n";
    return reply;
}

struct FeedCase {
    const char* name;
    std::string reply;  // empty: no answer at all
    uint32_t expected;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class FeedQuery : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedQuery, ReadsTheNumberOfTheFirstHtmlLine) {
    const FeedCase& c = GetParam();
    WifiBoard wb;
    if (!c.reply.empty()) wb.attach_scripted(kFeedRequestEnd, c.reply);
    uint32_t dato = 1;
    portTickType ticks = 0;
    wb.run_task([&] {
        UARTInit(WF_UART, WF_DEFAULT_BR);
        const portTickType start = xTaskGetTickCount();
        dato = quelionGetDato();
        ticks = xTaskGetTickCount() - start;
    });
    EXPECT_EQ(dato, c.expected);
    EXPECT_GE(ticks, 2000u + 5u);
    const std::string request =
        "GET /rest/feed HTTP/1.1\r\nHost: lab.boya.local\r\n"
        "Accept: text/html,application/xhtml+xml,application/xml\r\n"
        "Accept-Language: es-ES,es\r\n" + kFeedRequestEnd;
    EXPECT_EQ(wb.tx_text(), request);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedQuery,
    ::testing::Values(
        FeedCase{"value_42", page(kFeed + "42" + kTail), 42},
        FeedCase{"no_space", page("<html><title>Quelion Feed</title><body><h1>42" + kTail), 42},
        FeedCase{"two_spaces", page("<html>  <title>Quelion Feed</title><body><h1>42" + kTail), 42},
        FeedCase{"tab", page("<html>\t<title>Quelion Feed</title><body><h1>42" + kTail), 42},
        FeedCase{"space_before_number", page(kFeed + " 17" + kTail), 17},
        FeedCase{"letters_after", page(kFeed + "12abc" + kTail), 12},
        FeedCase{"negative", page(kFeed + "-7" + kTail), 0xFFFFFFF9u},
        FeedCase{"letters_only", page(kFeed + "abc" + kTail), 0},
        // Beyond the int range the number is held at its nearest end.
        FeedCase{"above_int", page(kFeed + "99999999999" + kTail), 0x7FFFFFFFu},
        FeedCase{"below_int", page(kFeed + "-99999999999" + kTail), 0x80000000u},
        FeedCase{"sign_only", page(kFeed + "-" + kTail), 0},
        FeedCase{"other_title", page("<html> <title>Quelion feed</title><body><h1>42" + kTail), 0},
        // The title's one blank is a blank, not any run of white space.
        FeedCase{"title_without_blank", page("<html> <title>QuelionFeed</title><body><h1>42" + kTail), 0},
        FeedCase{"title_with_two_blanks", page("<html> <title>Quelion  Feed</title><body><h1>42" + kTail), 0},
        FeedCase{"title_with_a_tab", page("<html> <title>Quelion\tFeed</title><body><h1>42" + kTail), 0},
        FeedCase{"only_the_feed_line", kFeed + "42" + kTail, 0},
        FeedCase{"first_html_line_wins", page(kFeed + "5" + kTail + "\r\n" + kFeed + "6" + kTail), 5},
        FeedCase{"first_html_line_bad", page("<html> <title>Other</title>\r\n" + kFeed + "6" + kTail), 0},
        FeedCase{"lf_and_cr_separators", "HTTP/1.1 200 OK\n\r\n\r" + kFeed + "9" + kTail, 9},
        FeedCase{"no_html_line", kHead + "<p>42</p>\r\n", 0},
        FeedCase{"no_reply", "", 0},
        // Only the first 299 characters are kept.
        FeedCase{"feed_beyond_cut", paddedReply(300, kFeed + "42" + kTail, 400), 0},
        FeedCase{"number_cut", paddedReply(299 - kFeed.size() - 3, kFeed + "12345" + kTail, 400), 123},
        FeedCase{"long_reply_feed_early", paddedReply(40, kFeed + "77" + kTail, 500), 77}),
    wifitest::CaseName());

}  // namespace
