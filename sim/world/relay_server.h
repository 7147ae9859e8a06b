// The relay server model: answers every request 200 with a short body.
#pragma once

#include <string>

#include "sim/world/http_server.h"

namespace sim {

inline const http::ServiceAddress kRelayAddress{"relay.boya.local", "192.168.1.10", 8082};  // NOLINT(cert-err58-cpp): strings; out of memory at start-up ends the program

class RelayServer : public http::HttpService {
public:
    explicit RelayServer(Network& network, http::ServiceAddress where = kRelayAddress)
        : HttpService(network, std::move(where)) {}

protected:
    http::Response handle(const http::Request& request) override;
};

}  // namespace sim
