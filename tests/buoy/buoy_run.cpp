#include "buoy_run.h"

#include "chip/system.h"
#include "wifi_settings.h"

int firmware_main(void);

namespace buoytest {

BuoyRun::BuoyRun(sim::BuoyConfig config)
    : buoy_(std::make_unique<sim::Buoy>(config)),
      console_(std::make_unique<sim::trace::ConsoleTranscript>(buoy_->hub())),
      relay_(std::make_unique<sim::trace::RequestLog>(buoy_->hub(), sim::Buoy::relay_service())),
      module_history_(std::make_unique<sim::trace::ModuleHistory>(buoy_->hub())) {
    tx_trace_ = buoy_->hub().subscribe([this](const sim::trace::UartByte& e) {
        if (e.tx && e.port >= 0 && e.port < 4) tx_[e.port].push_back({e.t_ns, e.byte});
    });
}

void BuoyRun::power_on(std::function<void()> before_main) {
    if (started_) return;
    started_ = true;
    if (!before_main) {
        buoy_->power_on();
        return;
    }
    buoy_->board().boot([before_main = std::move(before_main)] {
        SystemInit();
        before_main();
        firmware_main();
    });
}

bool BuoyRun::run_until_ns(std::uint64_t t_ns) {
    power_on();
    return buoy_->board().run_until_ns(t_ns) != sim::RunStatus::halted;
}

std::string BuoyRun::tx_text(int port) const { return tx_text(port, 0, UINT64_MAX); }

std::string BuoyRun::tx_text(int port, std::uint64_t from_ns, std::uint64_t until_ns) const {
    std::string text;
    for (const WireByte& b : tx_[port])
        if (b.t_ns >= from_ns && b.t_ns < until_ns) text.push_back(static_cast<char>(b.byte));
    return text;
}

std::vector<TxLine> BuoyRun::tx_lines(int port) const {
    std::vector<TxLine> lines;
    TxLine current{{}, 0, 0};
    bool open = false;
    for (const WireByte& b : tx_[port]) {
        if (!open) current = {{}, b.t_ns, b.t_ns};
        open = true;
        current.text.push_back(static_cast<char>(b.byte));
        current.last_ns = b.t_ns;
        if (current.text.ends_with("\r\n")) {
            current.text.resize(current.text.size() - 2);
            lines.push_back(current);
            open = false;
        }
    }
    return lines;
}

std::vector<TxLine> BuoyRun::console_lines(std::string_view prefix) const {
    std::vector<TxLine> found;
    for (const TxLine& line : tx_lines(kConsolePort))
        if (line.text.starts_with(prefix)) found.push_back(line);
    return found;
}

std::string redacted(std::string text) {
    const std::string key = NERIFON_WLAN_KEY;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
        text.replace(at, key.size(), "<key>");
    return text;
}

}  // namespace buoytest
