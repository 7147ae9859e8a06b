#include "sim/world/http_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<bool> heads;  // one per request sent
    std::string stream;
    std::vector<int> statuses;
    bool lost;
};

TEST(HttpResponseScanner, Cases) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nOK\n";
    const Case cases[] = {
        {"two answers with bodies", {false, false}, ok + ok, {200, 200}, false},
        {"body that looks like a response", {false, false},
         "HTTP/1.1 404 Not Found\r\ncontent-length: 17\r\n\r\nHTTP/1.1 500 X\r\n\r" + ok, {404, 200}, false},
        {"interim response first", {false}, "HTTP/1.1 100 Continue\r\n\r\n" + ok, {200}, false},
        {"HEAD answer has no body", {true, false}, "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n" + ok, {200, 200}, false},
        {"no length: body runs to the close", {false, false}, "HTTP/1.0 200 OK\r\n\r\n" + ok, {200}, false},
        {"chunked is given up after its status", {false, false},
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" + ok, {200}, true},
        {"not a status line", {false}, "SSH-2.0-x\r\n", {}, true},
    };
    for (const Case& c : cases) {
        sim::http::ResponseScanner scanner;
        for (bool head : c.heads) scanner.expect(head);
        for (char ch : c.stream) scanner.feed(std::string_view{&ch, 1});
        std::vector<int> got;
        while (scanner.has_status()) got.push_back(scanner.pop_status());
        EXPECT_EQ(got, c.statuses) << c.name;
        EXPECT_EQ(scanner.lost(), c.lost) << c.name;
    }
}

}  // namespace
