// The relay server model: answers every request 200 with a short body and
// keeps a record of each; the relay log writes one JSON object per line.
#pragma once

#include <ostream>
#include <string>

#include "sim/world/http_server.h"

namespace sim {

inline const http::ServiceAddress kRelayAddress{"relay.boya.local", "192.168.1.10", 8082};

class RelayServer : public http::HttpService {
public:
    explicit RelayServer(Network& network, http::ServiceAddress where = kRelayAddress)
        : HttpService(network, std::move(where)) {}

protected:
    http::Response handle(const http::Request& request) override;
};

// One record as a JSON object on one line (no line end): t_ns, method, path,
// query (name and value pairs in order), host, status, and error when the
// request was malformed.
std::string relay_log_line(const http::RequestRecord& record);
std::string json_escape(const std::string& text);

class RelayLogWriter {
public:
    explicit RelayLogWriter(std::ostream& out) : out_(out) {}
    void write(const http::RequestRecord& record);

private:
    std::ostream& out_;
};

}  // namespace sim
