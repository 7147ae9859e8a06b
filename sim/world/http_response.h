// Follows a stream of HTTP/1.1 responses from a real server far enough to
// give the status of each final response, in order (for the records of a
// bridged connection). Bodies are framed by Content-Length or run to the
// close; a stream it cannot frame (chunked, malformed) is given up.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace sim::http {

class ResponseScanner {
public:
    // The request a response will answer: HEAD responses have no body.
    void expect(bool head) { heads_.push_back(head); }
    void feed(std::string_view bytes);

    // Final statuses seen and not yet taken, in order.
    bool has_status() const { return !statuses_.empty(); }
    int pop_status();
    bool lost() const { return state_ == State::lost; }
    // Between responses: every byte fed so far belongs to a whole response.
    bool idle() const { return state_ == State::status_line && line_.empty(); }
    // The response under way has no length: the server's close ends it.
    bool runs_to_close() const { return state_ == State::to_close; }

private:
    enum class State { status_line, headers, body, to_close, lost };
    void on_line(std::string_view line);
    void end_of_headers();

    State state_ = State::status_line;
    std::string line_;
    int status_ = 0;
    bool chunked_ = false;
    bool have_length_ = false;
    std::size_t body_left_ = 0;
    std::deque<bool> heads_;
    std::deque<int> statuses_;
};

}  // namespace sim::http
