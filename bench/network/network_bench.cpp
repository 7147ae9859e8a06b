// Cost of the relay side of one upload: parsing the two requests, and the
// whole exchange through the modelled network.
#include <benchmark/benchmark.h>

#include <string>

#include "sim/world/http_request.h"
#include "sim/world/relay_server.h"

namespace {

const std::string kUpload =
    "GET /quel/rest/stats?nid=123456&ip=192.168.1.8&app=Boya&data=24.5000 HTTP/1.1\r\n"
    "Host: relay.boya.local\r\n\r\n\r\n"
    "GET /Tidelog/REST/WebService/SetSensorValueById?id=5&value=24.5000 HTTP/1.1\r\n"
    "Host: relay.boya.local\r\n\r\n\r\n";

void BM_ParseUploadRequests(benchmark::State& state) {
    for (auto _ : state) {
        sim::http::RequestParser parser;
        parser.feed(kUpload);
        while (parser.has_request()) benchmark::DoNotOptimize(parser.pop());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpload.size()));
}
BENCHMARK(BM_ParseUploadRequests);

class NullClient : public sim::TcpClient {
public:
    void on_data(const std::string& bytes) override { received += bytes.size(); }
    void on_closed() override {}
    std::size_t received = 0;
};

void run_all(sim::Engine& engine) {
    while (engine.next_event() != sim::kNever) {
        engine.advance_to(engine.next_event());
        engine.run_due();
    }
}

// Connect, both requests, close. Argument 0: all bytes at one instant;
// otherwise one byte per character time of the module's 57600 baud line.
void BM_RelayUploadExchange(benchmark::State& state) {
    sim::Engine engine{100'000'000};
    sim::trace::Hub hub{engine};
    sim::Network net{engine, hub};
    sim::RelayServer relay{net};
    NullClient client;
    const bool paced = state.range(0) != 0;
    const sim::Cycles char_time = engine.cycles_for_ns(10'000'000'000 / 57'600);
    for (auto _ : state) {
        sim::ConnectResult result{};
        auto connection = net.connect("relay.boya.local", 8082, client, result);
        for (char c : kUpload) {
            connection->send(std::string(1, c));
            if (paced) {
                engine.advance(char_time);
                engine.run_due();
            }
        }
        connection->close();
        run_all(engine);
    }
    benchmark::DoNotOptimize(client.received);
}
BENCHMARK(BM_RelayUploadExchange)->Arg(0)->Arg(1);

}  // namespace
