// The relay server and the lab data service on one connection fed with any
// bytes: every answer is well framed and answers one record, in order (no
// body for HEAD), only the last one closes, and every record's relay-log
// line is valid JSON. The first byte picks the service and the cut.
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "json_check.h"
#include "pieces.h"
#include "sim/engine/engine.h"
#include "sim/trace/hub.h"
#include "sim/trace/recorders.h"
#include "sim/trace/relay_log.h"
#include "sim/world/lab_service.h"
#include "sim/world/network.h"
#include "sim/world/relay_server.h"

namespace {

constexpr std::uint32_t kClockHz = 100'000'000;
constexpr std::uint64_t kLatencyNs = 2'000'000;
constexpr std::uint64_t kPieceGapNs = 1'000'000;

class Client : public sim::TcpClient {
public:
    void on_data(const std::string& bytes) override {
        FUZZ_CHECK(!closed);
        received += bytes;
    }
    void on_closed() override { closed = true; }
    std::string received;
    bool closed = false;
};

void run_for_ns(sim::Engine& engine, std::uint64_t ns) {
    const sim::Cycles end = engine.at_ns(engine.now_ns() + ns);
    while (engine.next_event() <= end) {
        engine.advance_to(engine.next_event());
        engine.run_due();
    }
    engine.advance_to(end);
}

// One answer at the front of text for the record; returns whether it closes.
bool take_answer(std::string_view& text, const sim::http::RequestRecord& record) {
    const std::string status_line = "HTTP/1.1 " + std::to_string(record.status) + " ";
    FUZZ_CHECK_MSG(text.starts_with(status_line), std::string(text.substr(0, 40)));
    const std::size_t end = text.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view head = text.substr(0, end + 2);
    text.remove_prefix(end + 4);
    std::size_t length = 0;
    int lengths = 0;
    bool close = false;
    std::size_t at = head.find("\r\n") + 2;
    while (at < head.size()) {
        const std::size_t eol = head.find("\r\n", at);
        const std::string_view line = head.substr(at, eol - at);
        const std::size_t colon = line.find(": ");
        FUZZ_CHECK(colon != std::string_view::npos && colon > 0);
        const std::string_view name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "Content-Length") {
            ++lengths;
            FUZZ_CHECK(std::from_chars(value.data(), value.data() + value.size(), length).ptr ==
                       value.data() + value.size());
        }
        if (name == "Connection") close = value == "close";
        at = eol + 2;
    }
    FUZZ_CHECK(lengths == 1);
    if (record.method != "HEAD") {
        FUZZ_CHECK(text.size() >= length);
        text.remove_prefix(length);
    }
    return close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    sim::Engine engine(kClockHz);
    sim::trace::Hub hub(engine);
    sim::Network network(engine, hub, kLatencyNs);
    sim::RelayServer relay(network);
    sim::LabService lab(network);
    lab.set_feed_value(42);
    const bool to_lab = (data[0] & 1) != 0;
    const sim::http::HttpService& service = to_lab ? static_cast<sim::http::HttpService&>(lab) : relay;
    const sim::trace::RequestLog log(hub, service.where().host);

    Client client;
    sim::ConnectResult result{};
    auto connection = network.connect(service.where().host, service.where().port, client, result);
    FUZZ_CHECK(result == sim::ConnectResult::ok);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::string_view piece : fuzz::cut(bytes, data[0] >> 1)) {
        connection->send(std::string(piece));
        run_for_ns(engine, kPieceGapNs);
    }
    run_for_ns(engine, 10 * kLatencyNs);

    std::string_view answers = client.received;
    bool closed = false;
    for (const auto& record : log.records()) {
        FUZZ_CHECK_MSG(!closed, "an answer after the one that closed");
        closed = take_answer(answers, record);
        FUZZ_CHECK(record.status != 400 || closed);
        const std::string line = sim::relay_log_line(record);
        FUZZ_CHECK_MSG(fuzz::JsonCheck::valid(line), line);
    }
    FUZZ_CHECK_MSG(answers.empty(), std::string(answers.substr(0, 60)));
    FUZZ_CHECK(client.closed == closed);
    return 0;
}
