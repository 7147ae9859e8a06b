#include "sim/buoy/buoy.h"

#include <sys/stat.h>

#include <filesystem>

#include "chip/lpc17xx_irq.h"
#include "chip/system.h"
#include "wifi_settings.h"

int firmware_main(void);

namespace sim {

namespace {
constexpr int kConsolePort = 3;
constexpr int kModulePort = 0;
constexpr int kSensorChannel = 0;

bool is_device(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Two names for one file: the same resolved path, or the same file. A
// device such as /dev/null may take any number of outputs.
bool same_file(const std::string& a, const std::string& b) {
    if (is_device(a) && is_device(b)) return false;
    std::error_code ec;
    if (std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) && !ec) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void refuse_shared_paths(const BuoyOutputs& o, const BuoyViews& v) {
    std::vector<std::pair<std::string, std::string>> named = {
        {"--wire-log", o.wire_log}, {"--relay-log", o.relay_log}, {"--reg-trace", o.reg_trace},
        {"--summary-json", o.summary_json}, {"--vcd", v.vcd}, {"--timeline", v.timeline}};
    for (const std::string& side : trace::vcd_side_files(v.vcd).all()) named.emplace_back("the --vcd file " + side, side);
    for (std::size_t i = 0; i < named.size(); ++i) {
        for (std::size_t j = i + 1; j < named.size(); ++j) {
            if (named[i].second.empty() || named[j].second.empty()) continue;
            if (same_file(named[i].second, named[j].second))
                throw BuoyConfigError(named[i].first + " and " + named[j].first + " name the same file " +
                                      named[j].second);
        }
    }
}
}  // namespace

Buoy::Buoy(const BuoyConfig& config) {
    refuse_shared_paths(config.outputs, config.views);
    // Refused before any output is opened.
    if (!config.image.empty()) image_ = std::make_unique<image::ImageCore>(board_, image::ElfImage::load(config.image));
    auto& peripherals = board_.peripherals();
    trace::Hub& hub = board_.hub();
    console_ = std::make_unique<Console>(board_.engine(), peripherals.uart(kConsolePort), hub);

    sensor_ = std::make_unique<TemperatureSensor>(board_.engine(), hub, config.temperature_c);
    if (config.sensor_trace) sensor_->set_trace(*config.sensor_trace);
    sensor_->connect(peripherals.adc(), kSensorChannel);

    network_ = std::make_unique<Network>(board_.engine(), hub);
    if (config.latency_ns) network_->set_latency_ns(*config.latency_ns);
    network_->set_loss(config.loss);
    relay_ = std::make_unique<RelayServer>(*network_);
    lab_ = std::make_unique<LabService>(*network_);
    lab_->set_feed_value(config.feed_value);
    if (!config.relay.empty()) {
        std::string error;
        bridge_ = TcpBridge::create(*network_, config.relay, error, config.allow_remote_relay);
        if (!bridge_) throw BuoyConfigError(error);
        bridge_->route(kRelayAddress.host, kRelayAddress.port);
        bridge_->set_virtual_time(config.relay_in_virtual_time);
    }

    WiflyConfig module_config;
    module_config.network.ssid = NERIFON_WLAN_SSID;
    module_config.network.auth = config.network_security;
    module_config.network.secret = NERIFON_WLAN_KEY;
    module_config.fault = config.module_fault;
    module_config.profile = config.module_profile;
    module_ = std::make_unique<WiflyModule>(board_.engine(), peripherals.uart(kModulePort), network_.get(), hub,
                                            module_config);
    module_->connect_reset_line(peripherals.gpio());

    trace::SummaryConfig summary;
    summary.reset_port = WiflyModule::kResetPort;
    summary.reset_pin = WiflyModule::kResetPin;
    summary.relay_host = relay_service();
    summary.configured_faults = {to_string(config.module_fault)};
    summary_ = std::make_unique<trace::Summary>(hub, summary);
    trace::PowerModes modes;
    modes.module = module_->power_mode();
    modes.sensor = sensor_->power_mode();
    energy_ = std::make_unique<trace::EnergyAccount>(
        hub, config.power_table ? *config.power_table : trace::PowerTable::defaults(), modes,
        [this] { return board_.core_slept_ns(); }, config.battery_mah);
    open_outputs(config.outputs);
    open_views(config.views);
}

Buoy::~Buoy() = default;

void Buoy::open_outputs(const BuoyOutputs& o) {
    trace::AddressRange filter;
    if (!o.reg_filter.empty()) {
        std::string error;
        if (!trace::parse_register_filter(board_.bus(), o.reg_filter, filter, error)) throw BuoyConfigError(error);
    }
    if (!o.wire_log.empty()) wire_log_ = std::make_unique<trace::WireLog>(hub(), o.wire_log);
    if (!o.relay_log.empty()) relay_log_ = std::make_unique<trace::RelayLog>(hub(), o.relay_log, relay_service());
    if (!o.reg_trace.empty()) reg_trace_ = std::make_unique<trace::RegisterTrace>(hub(), board_.bus(), o.reg_trace, filter);
    if (!o.summary_json.empty()) summary_json_ = std::make_unique<trace::OutputFile>("JSON summary", o.summary_json);
}

void Buoy::open_views(const BuoyViews& v) {
    if (!v.vcd.empty()) {
        trace::VcdConfig vcd;
        vcd.from_ns = v.vcd_from_ns;
        vcd.to_ns = v.vcd_to_ns;
        vcd.reset_port = WiflyModule::kResetPort;
        vcd.reset_pin = WiflyModule::kResetPin;
        vcd.irq_count = lpc17xx::LPC_IRQ_COUNT;
        vcd.core_state = [this] {
            trace::VcdCoreState core;
            const Cpu& cpu = board_.cpu();
            core.basepri = cpu.basepri();
            core.active = cpu.active_exceptions();
            for (int irq = 0; irq < lpc17xx::LPC_IRQ_COUNT; ++irq) core.irq_lines.push_back(cpu.irq_line(irq));
            core.sleeping = board_.core_sleeping();
            return core;
        };
        vcd_ = std::make_unique<trace::VcdTrace>(hub(), v.vcd, vcd);
    }
    if (!v.timeline.empty()) {
        trace::TimelineConfig timeline;
        timeline.from_ns = v.timeline_from_ns;
        timeline.to_ns = v.timeline_from_ns ? v.timeline_to_ns : std::nullopt;
        timeline.module_port = kModulePort;
        timeline.console_port = kConsolePort;
        timeline.reset_port = WiflyModule::kResetPort;
        timeline.reset_pin = WiflyModule::kResetPin;
        timeline.relay_host = relay_service();
        timeline_ = std::make_unique<trace::Timeline>(hub(), v.timeline, timeline);
    }
}

std::vector<trace::OutputFile*> Buoy::outputs() {
    std::vector<trace::OutputFile*> files;
    if (wire_log_) files.push_back(&wire_log_->file());
    if (relay_log_) files.push_back(&relay_log_->file());
    if (reg_trace_) files.push_back(&reg_trace_->file());
    if (summary_json_) files.push_back(summary_json_.get());
    if (vcd_)
        for (trace::OutputFile* f : vcd_->files()) files.push_back(f);
    if (timeline_) files.push_back(&timeline_->file());
    return files;
}

RunStatus Buoy::run_for_ns(std::uint64_t ns) {
    const auto run_until = [this](std::uint64_t t_ns) {
        return image_ ? image_->run_until_ns(t_ns) : board_.run_until_ns(t_ns);
    };
    const std::uint64_t end = now_ns() + ns;
    if (vcd_) {
        if (const auto at = vcd_->activation_ns(); at && *at < end) {
            const RunStatus status = run_until(*at);
            // Stopped short (a signal, a halt): the caller sees it as it is.
            if (status != RunStatus::deadline || now_ns() < *at) return status;
            vcd_->activate();
        }
    }
    return run_until(end);
}

void Buoy::close_outputs() {
    if (vcd_) vcd_->finish();
    if (timeline_) timeline_->finish();
}

void Buoy::power_on(std::function<void()> main) {
    if (image_) {
        if (main) throw std::logic_error("a buoy with an image powers on into the image");
        image_->power_on();
        return;
    }
    if (!main) main = [] {
        SystemInit();
        firmware_main();
    };
    board_.boot(std::move(main));
}

void Buoy::power_on_image(const std::string& elf_path) {
    image_ = std::make_unique<image::ImageCore>(board_, image::ElfImage::load(elf_path));
    image_->power_on();
}

}  // namespace sim
