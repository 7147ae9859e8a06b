#include "sim/world/http_request.h"

#include <algorithm>
#include <charconv>

namespace sim::http {
namespace {

bool is_tchar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view{"!#$%&'*+-.^_`|~"}.find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

bool is_ctl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "HTTP/" DIGIT "." DIGIT: 1 for a supported version, 0 for another one,
// -1 when it is no version at all.
int check_version(std::string_view v) {
    if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || v[6] != '.') return -1;
    if (v[5] < '0' || v[5] > '9' || v[7] < '0' || v[7] > '9') return -1;
    return (v == "HTTP/1.1" || v == "HTTP/1.0") ? 1 : 0;
}

// Each comma-separated element of a list header, trimmed.
template <typename Fn>
void for_each_element(std::string_view list, Fn fn) {
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view element = trim_ows(list.substr(0, comma));
        if (!element.empty()) fn(element);
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

const char* to_string(ParseError error) {
    switch (error) {
    case ParseError::none: return "none";
    case ParseError::bad_request_line: return "bad_request_line";
    case ParseError::unsupported_version: return "unsupported_version";
    case ParseError::bad_header_line: return "bad_header_line";
    case ParseError::line_too_long: return "line_too_long";
    case ParseError::too_many_headers: return "too_many_headers";
    case ParseError::bad_host: return "bad_host";
    case ParseError::bad_content_length: return "bad_content_length";
    case ParseError::body_too_large: return "body_too_large";
    case ParseError::unsupported_transfer_coding: return "unsupported_transfer_coding";
    }
    return "unknown";
}

std::vector<QueryParam> parse_query(std::string_view query) {
    std::vector<QueryParam> params;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                params.push_back({std::string{pair}, {}});
            else
                params.push_back({std::string{pair.substr(0, eq)}, std::string{pair.substr(eq + 1)}});
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

const std::string* Request::header(std::string_view name) const {
    for (const Header& h : headers)
        if (iequals(h.name, name)) return &h.value;
    return nullptr;
}

std::string Request::host() const {
    const std::string* value = header("Host");
    return value != nullptr ? *value : std::string{};
}

bool Request::keep_alive() const {
    bool close = false;
    bool keep = false;
    for (const Header& h : headers) {
        if (!iequals(h.name, "Connection")) continue;
        for_each_element(h.value, [&](std::string_view option) {
            close = close || iequals(option, "close");
            keep = keep || iequals(option, "keep-alive");
        });
    }
    if (close) return false;
    return version == "HTTP/1.1" || keep;
}

void RequestParser::feed(std::string_view bytes) {
    while (!bytes.empty() && !failed()) {
        if (state_ == State::body) {
            const std::size_t n = std::min(body_left_, bytes.size());
            current_.body.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            body_left_ -= n;
            if (body_left_ == 0) complete();
            continue;
        }
        const std::size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        // Room for the content and its CR.
        if (line_.size() + piece.size() > limits_.max_line + 1) {
            fail(ParseError::line_too_long, line_ + std::string{piece});
            return;
        }
        line_.append(piece);
        if (nl == std::string_view::npos) return;
        bytes.remove_prefix(nl + 1);
        std::string line = std::move(line_);
        line_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        take_line(line);
    }
}

Request RequestParser::pop() {
    Request r = std::move(ready_.front());
    ready_.pop_front();
    return r;
}

bool RequestParser::mid_request() const {
    return state_ != State::request_line || (!line_.empty() && line_ != "\r");
}

void RequestParser::take_line(const std::string& line) {
    const bool in_request_line = state_ == State::request_line;
    if (line.size() > limits_.max_line) return fail(ParseError::line_too_long, line);
    // A bare CR or a NUL is never part of a line.
    if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos)
        return fail(in_request_line ? ParseError::bad_request_line : ParseError::bad_header_line, line);
    if (in_request_line) {
        if (!line.empty()) on_request_line(line);
    } else if (line.empty()) {
        end_of_headers();
    } else {
        on_header_line(line);
    }
}

void RequestParser::on_request_line(const std::string& line) {
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
        return fail(ParseError::bad_request_line, line);
    const std::string_view view{line};
    const std::string_view method = view.substr(0, sp1);
    const std::string_view target = view.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = view.substr(sp2 + 1);
    if (!is_token(method) || target.empty() || std::any_of(target.begin(), target.end(), is_ctl))
        return fail(ParseError::bad_request_line, line);
    const int supported = check_version(version);
    if (supported < 0) return fail(ParseError::bad_request_line, line);

    std::string_view resource;
    if (target.front() == '/' || (target == "*" && method == "OPTIONS")) {
        resource = target;
    } else if (istarts_with(target, "http://") || istarts_with(target, "https://")) {
        const std::size_t authority = target.find("//") + 2;
        const std::size_t slash = target.find_first_of("/?", authority);
        resource = slash == std::string_view::npos ? std::string_view{"/"} : target.substr(slash);
    } else {
        return fail(ParseError::bad_request_line, line);
    }
    current_.method = method;
    current_.target = target;
    current_.version = version;
    if (supported == 0) return fail(ParseError::unsupported_version, line);
    const std::size_t question = resource.find('?');
    const std::string_view path = resource.substr(0, question);
    current_.path = path.empty() ? std::string_view{"/"} : path;
    if (question != std::string_view::npos) current_.query = resource.substr(question + 1);
    state_ = State::headers;
}

void RequestParser::on_header_line(const std::string& line) {
    const std::string_view view{line};
    const std::size_t colon = view.find(':');
    // A leading space or tab would be an obsolete line folding.
    if (colon == std::string_view::npos || !is_token(view.substr(0, colon)))
        return fail(ParseError::bad_header_line, line);
    const std::string_view value = trim_ows(view.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) { return is_ctl(c) && c != '\t'; }))
        return fail(ParseError::bad_header_line, line);
    if (current_.headers.size() == limits_.max_headers) return fail(ParseError::too_many_headers, line);
    current_.headers.push_back({std::string{view.substr(0, colon)}, std::string{value}});
}

void RequestParser::end_of_headers() {
    std::size_t hosts = 0;
    bool have_length = false;
    std::size_t length = 0;
    for (const Header& h : current_.headers) {
        if (iequals(h.name, "Host")) {
            ++hosts;
            if (h.value.find_first_of(" \t") != std::string::npos) return fail(ParseError::bad_host, h.name + ": " + h.value);
        } else if (iequals(h.name, "Transfer-Encoding")) {
            return fail(ParseError::unsupported_transfer_coding, h.name + ": " + h.value);
        } else if (iequals(h.name, "Content-Length")) {
            bool ok = true;
            for_each_element(h.value, [&](std::string_view element) {
                std::size_t n = 0;
                const auto [end, ec] = std::from_chars(element.data(), element.data() + element.size(), n);
                if (ec != std::errc{} || end != element.data() + element.size() || (have_length && n != length)) ok = false;
                have_length = true;
                length = n;
            });
            if (!ok || !have_length) return fail(ParseError::bad_content_length, h.name + ": " + h.value);
        }
    }
    // HTTP/1.1 needs exactly one Host header; HTTP/1.0 at most one.
    if (hosts > 1 || (hosts == 0 && current_.version == "HTTP/1.1")) return fail(ParseError::bad_host, "");
    if (length > limits_.max_body) return fail(ParseError::body_too_large, "");
    if (length == 0) return complete();
    body_left_ = length;
    state_ = State::body;
}

void RequestParser::complete() {
    current_.params = parse_query(current_.query);
    ready_.push_back(std::move(current_));
    current_ = Request{};
    state_ = State::request_line;
}

void RequestParser::fail(ParseError error, std::string_view line) {
    error_ = error;
    error_line_ = line.substr(0, limits_.max_line);
    line_.clear();
}

}  // namespace sim::http
