#include "sim/world/relay_server.h"

namespace sim {

http::Response RelayServer::handle(const http::Request&) { return http::Response{200, "OK", "text/plain", {}, "OK\n"}; }

}  // namespace sim
