#include "sim/world/http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::http::ParseError;
using sim::http::Request;
using sim::http::RequestParser;

const std::string kStats =
    "GET /quel/rest/stats?nid=123456&ip=192.168.1.8&app=Boya&data=24.5000 HTTP/1.1\r\n"
    "Host: relay.boya.local\r\n\r\n\r\n";
const std::string kSensor =
    "GET /Tidelog/REST/WebService/SetSensorValueById?id=5&value=-50.0000 HTTP/1.1\r\n"
    "Host: relay.boya.local\r\n\r\n\r\n";
const std::string kFeed =
    "GET /rest/feed HTTP/1.1\r\nHost: lab.boya.local\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml\r\n"
    "Accept-Language: es-ES,es\r\nConnection: keep-alive\r\n\r\n\r\n\r\n";

const char* kStatsSummary = "GET /quel/rest/stats nid=123456;ip=192.168.1.8;app=Boya;data=24.5000; host=relay.boya.local";
const char* kSensorSummary = "GET /Tidelog/REST/WebService/SetSensorValueById id=5;value=-50.0000; host=relay.boya.local";

std::string summary(const Request& r) {
    std::string s = r.method + " " + r.path + " ";
    for (const auto& p : r.params) s += p.name + "=" + p.value + ";";
    s += " host=" + r.host();
    if (!r.body.empty()) s += " body=" + r.body;
    return s;
}

struct Parsed {
    std::vector<std::string> requests;
    ParseError error;
};

Parsed parse_pieces(const std::vector<std::string>& pieces) {
    RequestParser parser;
    Parsed out;
    for (const std::string& piece : pieces) parser.feed(piece);
    while (parser.has_request()) out.requests.push_back(summary(parser.pop()));
    out.error = parser.error();
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> requests;
    ParseError error;
};

TEST(HttpRequestParser, Cases) {
    const std::string long_line = "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n";
    const Case cases[] = {
        {"stats request", kStats, {kStatsSummary}, ParseError::none},
        {"sensor request", kSensor, {kSensorSummary}, ParseError::none},
        {"keep-alive, two requests", kStats + kSensor, {kStatsSummary, kSensorSummary}, ParseError::none},
        {"feed query with two extra empty lines", kFeed, {"GET /rest/feed  host=lab.boya.local"}, ParseError::none},
        {"header names in any case", "GET /a HTTP/1.1\r\nhOsT: h1\r\n\r\n", {"GET /a  host=h1"}, ParseError::none},
        {"bare LF and white space around values", "GET /a?x HTTP/1.1\nHost: \t h2 \t\n\n", {"GET /a x=; host=h2"}, ParseError::none},
        {"HTTP/1.0 without Host", "HEAD /b HTTP/1.0\r\n\r\n", {"HEAD /b  host="}, ParseError::none},
        {"absolute form", "GET http://r.local:8082/p?q=1 HTTP/1.1\r\nHost: r.local\r\n\r\n", {"GET /p q=1; host=r.local"}, ParseError::none},
        {"body by Content-Length, then a request",
         "POST /s HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\n\r\nabGET /t HTTP/1.1\r\nHost: h\r\n\r\n",
         {"POST /s  host=h body=\r\nab", "GET /t  host=h"}, ParseError::none},
        {"request line without version", "GET /quel\r\n\r\n", {}, ParseError::bad_request_line},
        {"two spaces in request line", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", {}, ParseError::bad_request_line},
        {"not a version", "GET / HTTX/1.1\r\nHost: h\r\n\r\n", {}, ParseError::bad_request_line},
        {"target not a path", "GET quel HTTP/1.1\r\nHost: h\r\n\r\n", {}, ParseError::bad_request_line},
        {"bare CR in request line", "GET /\rx HTTP/1.1\r\nHost: h\r\n\r\n", {}, ParseError::bad_request_line},
        {"unsupported version", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", {}, ParseError::unsupported_version},
        {"header without colon", "GET / HTTP/1.1\r\nHost h\r\n\r\n", {}, ParseError::bad_header_line},
        {"space before colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", {}, ParseError::bad_header_line},
        {"folded header", "GET / HTTP/1.1\r\nHost: h\r\n x\r\n\r\n", {}, ParseError::bad_header_line},
        {"overlong line", long_line, {}, ParseError::line_too_long},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", {}, ParseError::bad_host},
        {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {}, ParseError::bad_host},
        {"bad Content-Length", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1x\r\n\r\n", {}, ParseError::bad_content_length},
        {"chunked body", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", {},
         ParseError::unsupported_transfer_coding},
        {"good request, then a bad one", kStats + "BAD\r\n", {kStatsSummary}, ParseError::bad_request_line},
    };
    for (const Case& c : cases) {
        const Parsed p = parse_pieces({c.input});
        EXPECT_EQ(p.requests, c.requests) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name << ": " << sim::http::to_string(p.error);
    }
}

TEST(HttpRequestParser, SplitAtEveryPosition) {
    for (std::size_t i = 0; i <= kSensor.size(); ++i) {
        const Parsed p = parse_pieces({kSensor.substr(0, i), kSensor.substr(i)});
        EXPECT_EQ(p.requests, std::vector<std::string>{kSensorSummary}) << "split at " << i;
        EXPECT_EQ(p.error, ParseError::none) << "split at " << i;
    }
    std::vector<std::string> bytes;
    for (char c : kStats + kSensor) bytes.emplace_back(1, c);
    EXPECT_EQ(parse_pieces(bytes).requests, (std::vector<std::string>{kStatsSummary, kSensorSummary}));
}

TEST(HttpRequestParser, IncompleteRequestWaits) {
    RequestParser parser;
    parser.feed(kStats.substr(0, kStats.size() - 4));
    EXPECT_FALSE(parser.has_request());
    EXPECT_TRUE(parser.mid_request());
    parser.feed("\r\n");
    ASSERT_TRUE(parser.has_request());
    EXPECT_EQ(parser.pop().version, "HTTP/1.1");
    parser.feed("\r");
    EXPECT_FALSE(parser.mid_request());
}

TEST(HttpRequestParser, KeepAlive) {
    struct KeepCase {
        const char* version;
        const char* connection;
        bool keep;
    };
    const KeepCase cases[] = {
        {"HTTP/1.1", nullptr, true},          {"HTTP/1.1", "keep-alive", true}, {"HTTP/1.1", "Close", false},
        {"HTTP/1.0", nullptr, false},         {"HTTP/1.0", "Keep-Alive", true}, {"HTTP/1.1", "foo, close", false},
    };
    for (const KeepCase& c : cases) {
        Request r;
        r.version = c.version;
        if (c.connection != nullptr) r.headers.push_back({"Connection", c.connection});
        EXPECT_EQ(r.keep_alive(), c.keep) << c.version << " " << (c.connection ? c.connection : "-");
    }
}

TEST(HttpQuery, SplitAndDecode) {
    const std::vector<sim::http::QueryParam> expected = {{"a", "1"}, {"b", ""}, {"c", ""}, {"d", "x=y"}, {"e", "%41"}};
    EXPECT_EQ(sim::http::parse_query("a=1&b=&c&&d=x=y&e=%41"), expected);
    EXPECT_EQ(sim::http::percent_decode("%41%2f+%zz%4"), "A/+%zz%4");
}

}  // namespace
