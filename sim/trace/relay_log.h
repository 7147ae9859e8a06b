// Relay log: one JSON object per line for each request the relay answered
// (t_ns, method, path, query as name and value pairs in order, host, status,
// and error when the request was malformed).
#pragma once

#include <string>

#include "sim/trace/hub.h"
#include "sim/trace/output_file.h"
#include "sim/world/http_server.h"

namespace sim {

// One record as a JSON object on one line, without the line end.
std::string relay_log_line(const http::RequestRecord& record);
std::string json_escape(const std::string& text);

namespace trace {

class RelayLog {
public:
    // Writes the answers of the service listening as relay_host; throws OutputError.
    RelayLog(Hub& hub, const std::string& path, std::string relay_host);

    OutputFile& file() { return file_; }

private:
    OutputFile file_;
    std::string relay_host_;
    Subscription subscription_;
};

}  // namespace trace
}  // namespace sim
