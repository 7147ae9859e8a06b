#include "sim/world/http_server.h"

namespace sim::http {

std::string serialize(const Response& response, bool close, bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const Header& h : response.headers) out += h.name + ": " + h.value + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head) out += response.body;
    return out;
}

Response bad_request() { return Response{400, "Bad Request", "text/plain", {}, "Bad Request\n"}; }

class HttpService::Connection : public TcpConnection {
public:
    Connection(HttpService& service, TcpClient& client) : service_(service), client_(client) {}

    void send(const std::string& bytes) override {
        if (done_) return;
        parser_.feed(bytes);
        while (!done_ && parser_.has_request()) answer(parser_.pop());
        if (!done_ && parser_.failed()) reject();
    }
    void close() override { done_ = true; }

private:
    void answer(const Request& request) {
        RequestRecord record{service_.network_.engine().now_ns(), request.method, request.path, request.params,
                             request.host(), 0, {}};
        service_.received(record);
        const Response response = service_.handle(request);
        record.status = response.status;
        service_.answered(record);
        const bool close = !request.keep_alive();
        client_.on_data(serialize(response, close, request.method == "HEAD"));
        if (close) finish();
    }

    void reject() {
        const Request& partial = parser_.partial();
        RequestRecord record{service_.network_.engine().now_ns(), partial.method, partial.path,
                             parse_query(partial.query), partial.host(), 0, to_string(parser_.error())};
        service_.received(record);
        record.status = 400;
        service_.answered(record);
        // A HEAD request's answer has no body, malformed or not: the client reads none.
        client_.on_data(serialize(bad_request(), true, partial.method == "HEAD"));
        finish();
    }

    void finish() {
        done_ = true;
        client_.on_closed();
    }

    HttpService& service_;
    TcpClient& client_;
    RequestParser parser_;
    bool done_ = false;
};

HttpService::HttpService(Network& network, ServiceAddress where) : network_(network), where_(std::move(where)) {
    if (!network_.resolves(where_.host)) network_.add_host(where_.host, where_.address);
    network_.listen(where_.host, where_.port, *this);
}

HttpService::~HttpService() { network_.unlisten(*this); }

std::unique_ptr<TcpConnection> HttpService::accept(TcpClient& client) {
    return std::make_unique<Connection>(*this, client);
}

void HttpService::received(const RequestRecord& record) {
    network_.hub().report(trace::HttpRequest{record.t_ns, where_.host, record});
}

void HttpService::answered(const RequestRecord& record) {
    network_.hub().report(trace::HttpAnswer{record.t_ns, where_.host, record});
}

}  // namespace sim::http
