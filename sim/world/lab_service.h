// The lab data service model: GET /rest/feed gives the feed page with the
// configured value; other paths 404. Every request is recorded.
#pragma once

#include <cstdint>
#include <string>

#include "sim/world/http_server.h"

namespace sim {

inline const http::ServiceAddress kLabAddress{"lab.boya.local", "192.168.1.20", 80};  // NOLINT(cert-err58-cpp): strings; out of memory at start-up ends the program

class LabService : public http::HttpService {
public:
    explicit LabService(Network& network, http::ServiceAddress where = kLabAddress)
        : HttpService(network, std::move(where)) {}

    void set_feed_value(std::int64_t value) { feed_value_ = value; }
    std::int64_t feed_value() const { return feed_value_; }

    // The page's one line, with its CR LF.
    static std::string feed_page(std::int64_t value);

protected:
    http::Response handle(const http::Request& request) override;

private:
    std::int64_t feed_value_ = 0;
};

}  // namespace sim
