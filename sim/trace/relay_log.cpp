#include "sim/trace/relay_log.h"

#include <cstdio>

namespace sim {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

void append_u_escape(std::string& out, unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
}

}  // namespace

// Valid UTF-8 passes through; any other byte is written as the code point of
// the same number, so every line is valid JSON whatever the request held.
std::string json_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        // A whole UTF-8 sequence passes, and so does printable ASCII; any
        // other byte is escaped.
        const std::size_t n = c < 0x80 ? 0 : utf8_sequence(text, i);
        if (n > 0) {
            out.append(text, i, n);
            i += n - 1;
        } else if (c < 0x20 || c >= 0x7f) {
            append_u_escape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string relay_log_line(const http::RequestRecord& record) {
    std::string line;
    const auto quoted = [&line](const std::string& text) {
        line += '"';
        line += json_escape(text);
        line += '"';
    };
    line += "{\"t_ns\":";
    line += std::to_string(record.t_ns);
    line += ",\"method\":";
    quoted(record.method);
    line += ",\"path\":";
    quoted(record.path);
    line += ",\"query\":[";
    for (std::size_t i = 0; i < record.params.size(); ++i) {
        line += i > 0 ? ",[" : "[";
        quoted(record.params[i].name);
        line += ',';
        quoted(record.params[i].value);
        line += ']';
    }
    line += "],\"host\":";
    quoted(record.host);
    line += ",\"status\":";
    line += std::to_string(record.status);
    if (!record.error.empty()) {
        line += ",\"error\":";
        quoted(record.error);
    }
    line += '}';
    return line;
}

namespace trace {

RelayLog::RelayLog(Hub& hub, const std::string& path, std::string relay_host)
    : file_("relay log", path), relay_host_(std::move(relay_host)) {
    subscription_ = hub.subscribe([this](const HttpAnswer& e) {
        if (e.service != relay_host_) return;
        file_.write(relay_log_line(e.record));
        file_.put('\n');
    });
}

}  // namespace trace
}  // namespace sim
