// An incremental HTTP/1.1 request parser for the server models. Bytes arrive
// in pieces; complete requests queue up in arrival order. Empty lines before
// a request line are ignored. A malformed request stops the parser: the
// server answers 400 and closes.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::http {

struct QueryParam {
    std::string name;
    std::string value;
    bool operator==(const QueryParam&) const = default;
};

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method;
    std::string target;   // as sent
    std::string version;  // "HTTP/1.1"
    std::string path;     // target up to '?'
    std::string query;    // raw text after '?'
    std::vector<QueryParam> params;
    std::vector<Header> headers;
    std::string body;

    // The first header of that name (case-insensitive), if any.
    const std::string* header(std::string_view name) const;
    std::string host() const;
    // Whether the server keeps the connection open after its answer.
    bool keep_alive() const;
};

enum class ParseError {
    none,
    bad_request_line,
    unsupported_version,
    bad_header_line,
    line_too_long,
    too_many_headers,
    bad_host,
    bad_content_length,
    body_too_large,
    unsupported_transfer_coding,
};

const char* to_string(ParseError error);

// Splits a raw query on '&' and '='; a name without '=' has an empty value.
std::vector<QueryParam> parse_query(std::string_view query);
// Percent-decoding of a query component ('+' stays as it is).
std::string percent_decode(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

struct ParserLimits {
    std::size_t max_line = 4096;
    std::size_t max_headers = 64;
    std::size_t max_body = std::size_t{64} * 1024;
};

class RequestParser {
public:
    explicit RequestParser(ParserLimits limits = {}) : limits_(limits) {}

    void feed(std::string_view bytes);

    bool has_request() const { return !ready_.empty(); }
    Request pop();

    bool failed() const { return error_ != ParseError::none; }
    ParseError error() const { return error_; }
    // What was parsed of the failed request (its request line, if valid).
    const Request& partial() const { return current_; }
    // The offending line, cut to the line limit.
    const std::string& error_line() const { return error_line_; }
    // Bytes of a request under way (not yet complete).
    bool mid_request() const;

private:
    enum class State { request_line, headers, body };

    void take_line(const std::string& line);
    void on_request_line(const std::string& line);
    void on_header_line(const std::string& line);
    void end_of_headers();
    void complete();
    void fail(ParseError error, std::string_view line);

    ParserLimits limits_;
    State state_ = State::request_line;
    std::string line_;
    Request current_;
    std::size_t body_left_ = 0;
    std::deque<Request> ready_;
    ParseError error_ = ParseError::none;
    std::string error_line_;
};

}  // namespace sim::http
