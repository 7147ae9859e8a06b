#include "sim/world/lab_service.h"

namespace sim {

std::string LabService::feed_page(std::int64_t value) {
    return "<html> <title>Quelion Feed</title><body><h1>" + std::to_string(value) + "</h1></body></html>\r\n";
}

http::Response LabService::handle(const http::Request& request) {
    if (request.path != "/rest/feed") return http::Response{404, "Not Found", "text/plain", {}, "Not Found\n"};
    if (request.method != "GET" && request.method != "HEAD")
        return http::Response{405, "Method Not Allowed", "text/plain", {{"Allow", "GET, HEAD"}}, "Method Not Allowed\n"};
    return http::Response{200, "OK", "text/html", {}, feed_page(feed_value_)};
}

}  // namespace sim
