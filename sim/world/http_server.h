// The common part of the HTTP server models: one parser per connection,
// answers in order, 400 and close on a malformed request, close after the
// answer when the client asks for it. Every request is reported to the
// network's hub as received and as answered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/world/http_request.h"
#include "sim/world/network.h"

namespace sim::http {

struct Response {
    int status = 200;
    std::string reason = "OK";
    std::string content_type = "text/plain";
    std::vector<Header> headers;
    std::string body;
};

// Status line, Content-Type, Content-Length, the extra headers, then the
// body (left out for HEAD).
std::string serialize(const Response& response, bool close, bool head = false);
Response bad_request();

struct RequestRecord {
    std::uint64_t t_ns = 0;  // virtual time the request was complete
    std::string method;
    std::string path;
    std::vector<QueryParam> params;
    std::string host;
    int status = 0;
    std::string error;  // why it was malformed; empty when well formed
};

// Where a service is found: host name, its address in the host table, port.
struct ServiceAddress {
    std::string host;
    std::string address;
    std::uint16_t port;
};

class HttpService : public TcpService {
public:
    // Adds the host to the network's table (unless it is there) and listens.
    HttpService(Network& network, ServiceAddress where);
    ~HttpService() override;
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    std::unique_ptr<TcpConnection> accept(TcpClient& client) override;

    const ServiceAddress& where() const { return where_; }

protected:
    virtual Response handle(const Request& request) = 0;

private:
    class Connection;
    void received(const RequestRecord& record);
    void answered(const RequestRecord& record);

    Network& network_;
    ServiceAddress where_;
};

}  // namespace sim::http
