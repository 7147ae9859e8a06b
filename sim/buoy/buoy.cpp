#include "sim/buoy/buoy.h"

#include <sys/stat.h>

#include <filesystem>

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

void refuse_shared_paths(const BuoyOutputs& o) {
    const std::pair<const char*, const std::string*> named[] = {
        {"--wire-log", &o.wire_log}, {"--relay-log", &o.relay_log}, {"--reg-trace", &o.reg_trace},
        {"--summary-json", &o.summary_json}};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        for (std::size_t j = i + 1; j < std::size(named); ++j) {
            if (named[i].second->empty() || named[j].second->empty()) continue;
            if (same_file(*named[i].second, *named[j].second))
                throw BuoyConfigError(std::string(named[i].first) + " and " + named[j].first + " name the same file " +
                                      *named[j].second);
        }
    }
}
}  // namespace

Buoy::Buoy(const BuoyConfig& config) {
    refuse_shared_paths(config.outputs);
    // Refused before any output is opened.
    if (!config.image.empty()) image_ = std::make_unique<image::ImageCore>(board_, image::ElfImage::load(config.image));
    auto& peripherals = board_.peripherals();
    trace::Hub& hub = board_.hub();
    console_ = std::make_unique<Console>(board_.engine(), peripherals.uart(kConsolePort), hub);

    sensor_ = std::make_unique<TemperatureSensor>(board_.engine(), hub, config.temperature_c);
    if (config.sensor_trace) sensor_->set_trace(*config.sensor_trace);
    sensor_->connect(peripherals.adc(), kSensorChannel);

    network_ = std::make_unique<Network>(board_.engine(), hub);
    relay_ = std::make_unique<RelayServer>(*network_);
    lab_ = std::make_unique<LabService>(*network_);
    lab_->set_feed_value(config.feed_value);
    if (!config.relay.empty()) {
        std::string error;
        bridge_ = TcpBridge::create(*network_, config.relay, error, config.allow_remote_relay);
        if (!bridge_) throw BuoyConfigError(error);
        bridge_->route(kRelayAddress.host, kRelayAddress.port);
    }

    WiflyConfig module_config;
    module_config.network.ssid = NERIFON_WLAN_SSID;
    module_config.network.auth = WlanAuth::wep;
    module_config.network.secret = NERIFON_WLAN_KEY;
    module_config.fault = config.module_fault;
    module_ = std::make_unique<WiflyModule>(board_.engine(), peripherals.uart(kModulePort), network_.get(), hub,
                                            module_config);
    module_->connect_reset_line(peripherals.gpio());

    trace::SummaryConfig summary;
    summary.reset_port = WiflyModule::kResetPort;
    summary.reset_pin = WiflyModule::kResetPin;
    summary.relay_host = relay_service();
    summary.configured_faults = {to_string(config.module_fault)};
    summary_ = std::make_unique<trace::Summary>(hub, summary);
    open_outputs(config.outputs);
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

std::vector<trace::OutputFile*> Buoy::outputs() {
    std::vector<trace::OutputFile*> files;
    if (wire_log_) files.push_back(&wire_log_->file());
    if (relay_log_) files.push_back(&relay_log_->file());
    if (reg_trace_) files.push_back(&reg_trace_->file());
    if (summary_json_) files.push_back(summary_json_.get());
    return files;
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
