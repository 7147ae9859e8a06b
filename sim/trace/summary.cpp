#include "sim/trace/summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/cpu/cpu.h"
#include "sim/world/http_server.h"
#include "sim/world/network.h"

namespace sim::trace {

namespace {

constexpr double kNsPerSecond = 1e9;

std::string seconds_text(std::uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) / kNsPerSecond);
    return buf;
}

std::string samples_text(const SummaryFigures& f) {
    std::string text = std::to_string(f.samples);
    if (f.samples == f.readings_queued) return text;
    const std::uint64_t unqueued = f.samples - std::min(f.samples, f.readings_queued + f.readings_refused);
    std::vector<std::string> parts{std::to_string(f.readings_queued) + " queued"};
    if (f.readings_refused > 0) parts.push_back(std::to_string(f.readings_refused) + " re-sampled after a full queue");
    if (unqueued > 0) parts.push_back(std::to_string(unqueued) + " not queued (a reading of 0, or on its way)");
    text += " (";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ", " : "") + parts[i];
    return text + ")";
}

std::string faults_text(const SummaryFigures& f) {
    if (f.faults.empty()) return "none";
    std::string text;
    for (const auto& [kind, count] : f.faults) text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return text;
}

std::string exceptions_text(const SummaryFigures& f) {
    std::string text;
    for (std::size_t n = 0; n < f.exceptions.size(); ++n) {
        if (f.exceptions[n] == 0) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + Cpu::exception_name(static_cast<int>(n)) + " " +
                std::to_string(f.exceptions[n]);
    }
    return text.empty() ? "none" : text;
}

std::string bytes_of_text(std::optional<std::uint32_t> used, std::optional<std::uint32_t> size) {
    if (!used) return "unknown";
    return std::to_string(*used) + (size ? " of " + std::to_string(*size) : std::string()) + " bytes";
}

std::string sleep_text(const ImageRunFigures& f) {
    char buf[48];
    const double fraction = f.cycles == 0 ? 0.0 : static_cast<double>(f.sleep_cycles) / static_cast<double>(f.cycles);
    std::snprintf(buf, sizeof buf, "%.2f %% of cycles", 100.0 * fraction);
    return buf;
}

nlohmann::ordered_json optional_json(std::optional<std::uint32_t> value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json image_json(const ImageRunFigures& f) {
    nlohmann::ordered_json j;
    j["instructions"] = f.instructions;
    j["cycles"] = f.cycles;
    j["sleep_cycles"] = f.sleep_cycles;
    j["sleep_fraction"] = f.cycles == 0 ? 0.0 : static_cast<double>(f.sleep_cycles) / static_cast<double>(f.cycles);
    j["heap_used_bytes"] = optional_json(f.heap_used);
    j["heap_size_bytes"] = optional_json(f.heap_size);
    j["main_stack_used_bytes"] = optional_json(f.main_stack_used);
    j["main_stack_room_bytes"] = optional_json(f.main_stack_room);
    j["task_stacks"] = nlohmann::ordered_json::array();
    for (const auto& t : f.task_stacks)
        j["task_stacks"].push_back({{"task", t.task}, {"used_bytes", t.used_bytes}, {"stack_bytes", t.stack_bytes}});
    return j;
}

}  // namespace

Summary::Summary(Hub& hub, SummaryConfig config) : config_(std::move(config)) {
    for (const std::string& kind : config_.configured_faults)
        if (kind != "none") figures_.faults.emplace(kind, 0);
    SummaryFigures& f = figures_;
    subscriptions_.push_back(hub.subscribe([&f](const AdcConversion&) { ++f.samples; }));
    subscriptions_.push_back(hub.subscribe([&f](const QueueChange& e) {
        if (e.item_size == 0) return;
        f.queue_length = e.length;
        if (e.op == QueueOp::send) {
            ++f.readings_queued;
            f.deepest_queue = std::max(f.deepest_queue, e.waiting);
        } else if (e.op == QueueOp::send_failed) {
            ++f.readings_refused;
        }
    }));
    subscriptions_.push_back(hub.subscribe([this](const PinChange& e) {
        if (e.port == config_.reset_port && e.pin == config_.reset_pin && !e.level) ++figures_.upload_cycles;
    }));
    subscriptions_.push_back(hub.subscribe([this](const HttpAnswer& e) {
        if (e.service != config_.relay_host) return;
        ++figures_.relay_requests;
        if (e.record.status != 200) {
            ++figures_.requests_failed;
        } else if (e.record.path == config_.readings_path) {
            ++figures_.readings_uploaded;
        } else if (e.record.path == config_.stats_path) {
            ++figures_.stats_uploaded;
        }
    }));
    subscriptions_.push_back(hub.subscribe([&f](const ModuleOpen& e) {
        if (e.result != ConnectResult::ok) ++f.connections_failed;
    }));
    subscriptions_.push_back(hub.subscribe([&f](const FaultInjected& e) {
        auto it = f.faults.find(e.kind);
        if (it == f.faults.end()) it = f.faults.emplace(std::string(e.kind), 0).first;
        ++it->second;
    }));
    subscriptions_.push_back(hub.subscribe([&f](const ExceptionEntry& e) {
        if (e.number >= 0 && static_cast<std::size_t>(e.number) < f.exceptions.size()) ++f.exceptions[e.number];
    }));
    subscriptions_.push_back(hub.subscribe([&f](const ConsoleLine&) { ++f.console_lines; }));
}

std::string summary_text(const SummaryFigures& f, const RunFacts& facts) {
    const double ratio = facts.wall_s > 0 ? static_cast<double>(facts.virtual_ns) / kNsPerSecond / facts.wall_s : 0.0;
    char ratio_text[48];
    std::snprintf(ratio_text, sizeof ratio_text, "%.0f x real time", ratio);
    char wall_text[32];
    std::snprintf(wall_text, sizeof wall_text, "%.3f s", facts.wall_s);
    const std::string queue = std::to_string(f.deepest_queue) + " of " + std::to_string(f.queue_length) + " readings";
    std::vector<std::pair<std::string, std::string>> rows = {
        {"virtual time", seconds_text(facts.virtual_ns) + (facts.stopped_by.empty() ? "" : " (stopped by " + facts.stopped_by + ")")},
        {"wall time", wall_text},
        {"ratio", ratio_text},
        {"samples (A/D conversions)", samples_text(f)},
        {"readings queued", std::to_string(f.readings_queued)},
        {"deepest queue fill", queue},
        {"upload cycles (Wi-Fi set-ups)", std::to_string(f.upload_cycles)},
        {"sensor-database readings uploaded", std::to_string(f.readings_uploaded)},
        {"stats requests uploaded", std::to_string(f.stats_uploaded)},
        {"relay requests", std::to_string(f.relay_requests)},
        {"relay requests lost or refused", std::to_string(f.requests_failed)},
        {"module connections failed", std::to_string(f.connections_failed)},
        {"faults injected", faults_text(f)},
        {"exceptions taken", exceptions_text(f)},
        {"console lines", std::to_string(f.console_lines)},
    };
    if (facts.image) {
        const ImageRunFigures& i = *facts.image;
        rows.emplace_back("instructions executed", std::to_string(i.instructions));
        rows.emplace_back("core asleep", sleep_text(i));
        rows.emplace_back("kernel heap in use", bytes_of_text(i.heap_used, i.heap_size));
        rows.emplace_back("deepest main stack", bytes_of_text(i.main_stack_used, i.main_stack_room));
        for (const auto& t : i.task_stacks)
            rows.emplace_back("deepest stack of " + t.task, bytes_of_text(t.used_bytes, t.stack_bytes));
    }
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    std::string text = "--- summary ---\n";
    for (const auto& [label, value] : rows) {
        text += label;
        text.append(width + 2 - label.size(), ' ');
        text += value;
        text += '\n';
    }
    return text;
}

nlohmann::ordered_json summary_json(const SummaryFigures& f, const RunFacts& facts,
                                    const nlohmann::ordered_json& options) {
    nlohmann::ordered_json j;
    j["virtual_time_ns"] = facts.virtual_ns;
    j["wall_time_s"] = facts.wall_s;
    j["samples"] = f.samples;
    j["readings_queued"] = f.readings_queued;
    j["readings_refused_by_full_queue"] = f.readings_refused;
    j["deepest_queue_fill"] = f.deepest_queue;
    j["queue_length"] = f.queue_length;
    j["upload_cycles"] = f.upload_cycles;
    j["readings_uploaded"] = f.readings_uploaded;
    j["stats_uploaded"] = f.stats_uploaded;
    j["relay_requests"] = f.relay_requests;
    j["relay_requests_lost_or_refused"] = f.requests_failed;
    j["module_connections_failed"] = f.connections_failed;
    j["faults_injected"] = nlohmann::ordered_json::object();
    for (const auto& [kind, count] : f.faults) j["faults_injected"][kind] = count;
    j["exceptions_taken"] = nlohmann::ordered_json::array();
    for (std::size_t n = 0; n < f.exceptions.size(); ++n) {
        if (f.exceptions[n] == 0) continue;
        j["exceptions_taken"].push_back(
            {{"number", n}, {"name", Cpu::exception_name(static_cast<int>(n))}, {"count", f.exceptions[n]}});
    }
    j["console_lines"] = f.console_lines;
    j["halt_reason"] = facts.halt_reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(facts.halt_reason);
    j["stopped_by"] = facts.stopped_by.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(facts.stopped_by);
    j["image"] = facts.image ? image_json(*facts.image) : nlohmann::ordered_json(nullptr);
    j["options"] = options;
    return j;
}

}  // namespace sim::trace
