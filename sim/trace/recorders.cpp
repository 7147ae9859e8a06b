#include "sim/trace/recorders.h"

namespace sim::trace {

ConsoleTranscript::ConsoleTranscript(Hub& hub, int port) {
    line_ = hub.subscribe([this](const trace::ConsoleLine& e) { lines_.push_back({e.t_ns, std::string(e.text)}); });
    frame_ = hub.subscribe([this, port](const UartFrame& e) {
        if (e.tx && e.port == port) bytes_.push_back(static_cast<char>(e.byte));
    });
}

RequestLog::RequestLog(Hub& hub, std::string service) : service_(std::move(service)) {
    subscription_ = hub.subscribe([this](const HttpAnswer& e) {
        if (service_.empty() || e.service == service_) records_.push_back(e.record);
    });
}

ModuleHistory::ModuleHistory(Hub& hub) {
    subscriptions_.push_back(hub.subscribe([this](const ModuleCommand& e) { commands.emplace_back(e.line); }));
    subscriptions_.push_back(hub.subscribe([this](const ModuleJoin& e) {
        joins.push_back({std::string(e.ssid), std::string(e.key), e.success});
    }));
    subscriptions_.push_back(
        hub.subscribe([this](const ModuleOpen& e) { opens.push_back({std::string(e.host), e.port, e.result}); }));
    subscriptions_.push_back(hub.subscribe([this](const ModuleClose& e) { closes.push_back(e.cause); }));
    subscriptions_.push_back(hub.subscribe([this](const ModuleToServer& e) { to_server += e.bytes; }));
}

}  // namespace sim::trace
