#include "sim/world/http_response.h"

#include <algorithm>
#include <charconv>

#include "sim/world/http_request.h"

namespace sim::http {
namespace {

constexpr std::size_t kMaxLine = 8192;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

int ResponseScanner::pop_status() {
    const int s = statuses_.front();
    statuses_.pop_front();
    return s;
}

void ResponseScanner::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        switch (state_) {
        case State::lost:
        case State::to_close:
            return;
        case State::body: {
            const std::size_t n = std::min(body_left_, bytes.size());
            bytes.remove_prefix(n);
            body_left_ -= n;
            if (body_left_ == 0) state_ = State::status_line;
            continue;
        }
        case State::status_line:
        case State::headers:
            break;
        }
        const std::size_t nl = bytes.find('\n');
        line_.append(bytes.substr(0, nl));
        if (line_.size() > kMaxLine) {
            state_ = State::lost;
            return;
        }
        if (nl == std::string_view::npos) return;
        bytes.remove_prefix(nl + 1);
        std::string_view line{line_};
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        on_line(line);
        line_.clear();
    }
}

void ResponseScanner::on_line(std::string_view line) {
    if (state_ == State::headers) {
        if (line.empty()) return end_of_headers();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            state_ = State::lost;
            return;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (iequals(name, "Transfer-Encoding")) chunked_ = true;
        if (iequals(name, "Content-Length")) {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), body_left_);
            have_length_ = ec == std::errc{} && end == value.data() + value.size();
            if (!have_length_) state_ = State::lost;
        }
        return;
    }
    // "HTTP/1.x NNN reason"; empty lines between responses are tolerated.
    if (line.empty()) return;
    int code = 0;
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || line[8] != ' ' ||
        std::from_chars(line.data() + 9, line.data() + 12, code).ptr != line.data() + 12 || code < 100) {
        state_ = State::lost;
        return;
    }
    status_ = code;
    chunked_ = false;
    have_length_ = false;
    body_left_ = 0;
    state_ = State::headers;
}

void ResponseScanner::end_of_headers() {
    if (status_ < 200) {
        state_ = State::status_line;  // an interim response; the final one follows
        return;
    }
    statuses_.push_back(status_);
    const bool head = !heads_.empty() && heads_.front();
    if (!heads_.empty()) heads_.pop_front();
    if (head || status_ == 204 || status_ == 304) {
        state_ = State::status_line;
    } else if (chunked_) {
        state_ = State::lost;
    } else if (have_length_) {
        state_ = body_left_ > 0 ? State::body : State::status_line;
    } else {
        state_ = State::to_close;
    }
}

}  // namespace sim::http
