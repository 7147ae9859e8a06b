#include "sim/trace/vcd_trace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "sim/cpu/cpu.h"
#include "sim/trace/power_table.h"

namespace sim::trace {

namespace {

constexpr int kModulePort = 0;
constexpr int kConsolePort = 3;
constexpr unsigned kByteBits = 8;
constexpr unsigned kFrameBits = 10;  // start, 8 data, stop
constexpr unsigned kStopBit = 9;
constexpr std::int64_t kIdle = 1;
constexpr std::size_t kEventStream = 0;
constexpr std::size_t kUart0TxStream = 1;
constexpr std::size_t kUart0RxStream = 2;
constexpr std::size_t kUart3TxStream = 3;

// GTKWave trace flags of a save file.
constexpr const char* kBinary = "@28";
constexpr const char* kHex = "@22";
constexpr const char* kDecimal = "@24";
constexpr const char* kAscii = "@820";
constexpr const char* kTranslated = "@2024";  // decimal through a translate filter file
constexpr const char* kGroupBegin = "@800200";
constexpr const char* kClosedGroupBegin = "@c00200";
constexpr const char* kGroupEnd = "@1000200";

constexpr double kWavePixels = 1050;  // of the save file's window, right of the signal names
constexpr int kNamedMarkers = 26;
// GTKWave 3.3 draws 2^-(zoom + 7.5) ns per pixel of a 1 ns time scale (measured).
constexpr double kZoomOffset = 7.5;

constexpr const char* kModuleStates[] = {"reset", "ready", "command mode", "data mode", "associated", "connected",
                                         "closed"};

bool is_device(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

}  // namespace

std::vector<std::string> VcdSideFiles::all() const {
    std::vector<std::string> files;
    for (const std::string* f : {&gtkw, &tasks, &module_states, &exceptions, &power_modes})
        if (!f->empty()) files.push_back(*f);
    return files;
}

VcdSideFiles vcd_side_files(const std::string& vcd_path) {
    if (vcd_path.empty() || is_device(vcd_path)) return {};
    std::string base = vcd_path;
    if (base.size() > 4 && base.ends_with(".vcd")) base.resize(base.size() - 4);
    return {base + ".gtkw", base + ".tasks.txt", base + ".module.txt", base + ".exceptions.txt", base + ".power.txt"};
}

VcdTrace::VcdTrace(Hub& hub, const std::string& path, VcdConfig config)
    : hub_(hub), config_(std::move(config)), path_(path), file_("VCD", path), side_(vcd_side_files(path)), writer_(file_) {
    const std::pair<const char*, const std::string*> named[] = {
        {"GTKWave save file", &side_.gtkw},
        {"VCD task names", &side_.tasks},
        {"VCD module states", &side_.module_states},
        {"VCD exception names", &side_.exceptions},
        {"VCD power modes", &side_.power_modes}};
    for (const auto& [what, file] : named)
        if (!file->empty()) side_files_.push_back(std::make_unique<OutputFile>(what, *file));
    declare();
    subscribe();
}

VcdTrace::~VcdTrace() = default;

std::vector<OutputFile*> VcdTrace::files() {
    std::vector<OutputFile*> files{&file_};
    for (auto& f : side_files_) files.push_back(f.get());
    return files;
}

void VcdTrace::declare() {
    VcdWriter& w = writer_;
    w.scope("buoy");
    w.scope("uart0");
    // Leaf names unique in the file: PulseView and sigrok list channels by them alone.
    uart0_tx_ = {w.add("uart0_txd", 1, kIdle), w.add("uart0_tx_byte", kByteBits, VcdWriter::kHighZ)};
    uart0_rx_ = {w.add("uart0_rxd", 1, kIdle), w.add("uart0_rx_byte", kByteBits, VcdWriter::kHighZ)};
    w.upscope();
    w.scope("uart3");
    uart3_tx_ = {w.add("uart3_txd", 1, kIdle), w.add("uart3_tx_byte", kByteBits, VcdWriter::kHighZ)};
    w.upscope();
    w.scope("gpio");
    reset_line_ = w.add("p0_" + std::to_string(config_.reset_pin), 1, VcdWriter::kHighZ);
    w.upscope();
    w.scope("module");
    module_state_ = w.add("state", kByteBits, static_cast<std::int64_t>(ModuleState::reset));
    module_power_ = w.add("power", kByteBits, static_cast<std::int64_t>(PowerMode::reset));
    w.upscope();
    w.scope("core");
    exception_ = w.add("exception", kByteBits, 0);
    basepri_ = w.add("basepri", kByteBits, 0);
    task_ = w.add("task", kByteBits, 0);
    sleeping_ = w.add("sleeping", 1, 0);
    w.upscope();
    w.scope("kernel");
    queue_fill_ = w.add("reading_queue_fill", kByteBits, 0);
    w.upscope();
    w.scope("irq");
    for (int irq = 0; irq < config_.irq_count; ++irq) irqs_.push_back(w.add(Cpu::exception_name(Cpu::kIrqBase + irq), 1, 0));
    w.upscope();
    w.upscope();
    std::string comment = "nerifon-sim: the virtual buoy, times in ns from reset";
    writer_.header(comment);
}

// The rare events from the start: the task, the queue, P0.22, the module.
void VcdTrace::subscribe() {
    auto& s = subscriptions_;
    s.push_back(hub_.subscribe([this](const PinChange& e) {
        if (e.port == config_.reset_port && e.pin == config_.reset_pin) at(e.t_ns, reset_line_, e.level ? 1 : 0);
    }));
    s.push_back(hub_.subscribe([this](const TaskSwitch& e) { at(e.t_ns, task_, task_code(e.to)); }));
    s.push_back(hub_.subscribe([this](const QueueChange& e) {
        if (e.item_size != 0) at(e.t_ns, queue_fill_, e.waiting);
    }));
    s.push_back(hub_.subscribe(
        [this](const ModuleStateChange& e) { at(e.t_ns, module_state_, static_cast<std::int64_t>(e.state)); }));
    s.push_back(hub_.subscribe([this](const PowerChange& e) {
        if (e.domain == PowerDomain::module) at(e.t_ns, module_power_, static_cast<std::int64_t>(e.mode));
    }));
    if (!activation_ns()) activate();
}

std::optional<std::uint64_t> VcdTrace::activation_ns() const {
    if (active_core_ || done_) return std::nullopt;
    const std::uint64_t at_ns = config_.from_ns > kPreRollNs ? config_.from_ns - kPreRollNs : 0;
    if (at_ns <= hub_.now_ns()) return std::nullopt;
    return at_ns;
}

// The frequent events from here on, from the core's state as it is now.
void VcdTrace::activate() {
    if (active_core_ || done_) return;
    active_core_ = true;
    const std::uint64_t now = hub_.now_ns();
    if (config_.core_state) {
        const VcdCoreState core = config_.core_state();
        active_ = core.active;
        at(now, exception_, active_.empty() ? 0 : active_.back());
        at(now, basepri_, core.basepri);
        at(now, sleeping_, core.sleeping ? 1 : 0);
        for (std::size_t irq = 0; irq < irqs_.size() && irq < core.irq_lines.size(); ++irq)
            at(now, irqs_[irq], core.irq_lines[irq] ? 1 : 0);
    }
    subscribe_frequent();
}

void VcdTrace::subscribe_frequent() {
    auto& s = subscriptions_;
    s.push_back(hub_.subscribe([this](const UartFrame& e) {
        if (e.port == kModulePort) frame(e.tx ? kUart0TxStream : kUart0RxStream, e.tx ? uart0_tx_ : uart0_rx_, e);
        else if (e.port == kConsolePort && e.tx) frame(kUart3TxStream, uart3_tx_, e);
    }));
    s.push_back(hub_.subscribe([this](const IrqLine& e) {
        if (e.irq >= 0 && static_cast<std::size_t>(e.irq) < irqs_.size()) at(e.t_ns, irqs_[e.irq], e.asserted ? 1 : 0);
    }));
    s.push_back(hub_.subscribe([this](const ExceptionEntry& e) {
        active_.push_back(e.number);
        at(e.t_ns, exception_, e.number);
    }));
    s.push_back(hub_.subscribe([this](const ExceptionExit& e) {
        const auto it = std::find(active_.rbegin(), active_.rend(), e.number);
        if (it != active_.rend()) active_.erase(std::next(it).base());
        at(e.t_ns, exception_, active_.empty() ? 0 : active_.back());
    }));
    s.push_back(hub_.subscribe([this](const BasepriChange& e) { at(e.t_ns, basepri_, e.value); }));
    s.push_back(hub_.subscribe([this](const CorePower& e) { at(e.t_ns, sleeping_, e.sleeping ? 1 : 0); }));
}

std::int64_t VcdTrace::task_code(std::string_view name) {
    const auto it = task_codes_.find(name);
    if (it != task_codes_.end()) return it->second;
    task_names_.emplace_back(name);
    const auto code = static_cast<std::int64_t>(task_names_.size());
    task_codes_.emplace(std::string(name), code);
    return code;
}

// Well before the window, with nothing waiting, a value is only kept: no
// frame reported later can still start before it.
bool VcdTrace::well_before_window(std::uint64_t t_ns) const {
    if (t_ns + horizon_ns_ >= config_.from_ns) return false;
    return std::all_of(streams_.begin(), streams_.end(), [](const auto& s) { return s.empty(); });
}

void VcdTrace::at(std::uint64_t t_ns, VcdWriter::Var var, std::int64_t value) {
    // A run that did not stop for activation_ns() starts the frequent events late.
    if (!active_core_ && t_ns + kPreRollNs >= config_.from_ns) activate();
    if (well_before_window(t_ns)) {
        writer_.change(t_ns, var, value);
        return;
    }
    streams_[kEventStream].push_back({t_ns, var, value});
    advance(t_ns);
}

// The frame's ten bits, each a tenth of its length; the byte shows from
// the start bit to the stop bit. A frame before the window leaves only the
// idle line.
void VcdTrace::frame(std::size_t stream, const Line& line, const UartFrame& e) {
    std::deque<Change>& out = streams_[stream];
    const std::uint64_t length = e.t_ns - e.start_ns;
    horizon_ns_ = std::max(horizon_ns_, 2 * length);
    if (well_before_window(e.t_ns)) {
        writer_.change(e.t_ns, line.byte, VcdWriter::kHighZ);
        writer_.change(e.t_ns, line.level, kIdle);
        return;
    }
    if (e.t_ns < config_.from_ns) {
        out.push_back({e.t_ns, line.byte, VcdWriter::kHighZ});
        out.push_back({e.t_ns, line.level, kIdle});
    } else {
        const double bit = static_cast<double>(length) / kFrameBits;
        auto edge = [&](unsigned i) { return e.start_ns + static_cast<std::uint64_t>(std::llround(bit * i)); };
        out.push_back({e.start_ns, line.byte, e.byte});
        std::int64_t level = kIdle;
        for (unsigned i = 0; i < kFrameBits; ++i) {
            const std::int64_t next = i == 0 ? 0 : i == kStopBit ? 1 : (e.byte >> (i - 1)) & 1;
            if (i == kStopBit) out.push_back({edge(i), line.byte, VcdWriter::kHighZ});
            if (next != level) out.push_back({edge(i), line.level, next});
            level = next;
        }
    }
    advance(e.t_ns);
}

void VcdTrace::advance(std::uint64_t now_ns) {
    if (now_ns > horizon_ns_) flush(now_ns - horizon_ns_);
}

void VcdTrace::flush(std::uint64_t limit_ns) {
    while (!done_) {
        std::deque<Change>* next = nullptr;
        for (auto& s : streams_)
            if (!s.empty() && s.front().t_ns <= limit_ns && (next == nullptr || s.front().t_ns < next->front().t_ns))
                next = &s;
        if (next == nullptr) return;
        const Change c = next->front();
        next->pop_front();
        emit(c);
    }
}

void VcdTrace::emit(const Change& c) {
    // A frame slower than any seen before may start before what was written.
    const std::uint64_t t = std::max(c.t_ns, writer_.last_ns());
    if (config_.to_ns && t > *config_.to_ns) {
        close_window();
        return;
    }
    if (!writer_.started() && t >= config_.from_ns) writer_.dump_all(config_.from_ns);
    writer_.change(t, c.var, c.value);
}

void VcdTrace::close_window() {
    if (!writer_.started()) writer_.dump_all(config_.from_ns);
    writer_.end(*config_.to_ns);
    done_ = true;
    for (auto& s : streams_) s.clear();
    subscriptions_.clear();
}

void VcdTrace::finish() {
    if (!done_) {
        flush(~std::uint64_t{0});
        if (!done_) {
            const std::uint64_t now = hub_.now_ns();
            const std::uint64_t end = config_.to_ns ? std::min(now, *config_.to_ns) : now;
            if (!writer_.started()) writer_.dump_all(std::min(config_.from_ns, end));
            writer_.end(std::max(end, writer_.last_ns()));
            done_ = true;
            subscriptions_.clear();
        }
    }
    write_save_files();
}

void VcdTrace::write_save_files() {
    if (side_files_.empty()) return;
    OutputFile& gtkw = *side_files_[0];
    OutputFile& tasks = *side_files_[1];
    OutputFile& states = *side_files_[2];
    OutputFile& exceptions = *side_files_[3];
    OutputFile& power = *side_files_[4];

    tasks.write("0 (none)\n");
    for (std::size_t i = 0; i < task_names_.size(); ++i) tasks.write(std::to_string(i + 1) + " " + task_names_[i] + "\n");
    for (std::size_t i = 0; i < std::size(kModuleStates); ++i)
        states.write(std::to_string(i) + " " + kModuleStates[i] + "\n");
    exceptions.write("0 thread\n");
    for (int n = 1; n < Cpu::kIrqBase + config_.irq_count; ++n)
        exceptions.write(std::to_string(n) + " " + Cpu::exception_name(n) + "\n");
    for (PowerMode m : domain_modes(PowerDomain::module))
        power.write(std::to_string(static_cast<int>(m)) + " " + to_string(m) + "\n");

    std::string s = "[*] nerifon-sim waveform: gtkwave " + side_.gtkw + "\n";
    s += "[dumpfile] \"" + absolute(path_) + "\"\n";
    s += "[savefile] \"" + absolute(side_.gtkw) + "\"\n";
    s += "[timestart] " + std::to_string(config_.from_ns) + "\n";
    s += "[size] 1600 900\n[pos] -1 -1\n";
    // The zoom shows the whole span written: log2 of ns per pixel, negated.
    const double span_ns = static_cast<double>(std::max<std::uint64_t>(writer_.last_ns() - config_.from_ns, 1));
    char zoom[64];
    std::snprintf(zoom, sizeof zoom, "*%.6f -1", -std::log2(span_ns / kWavePixels) - kZoomOffset);
    s += zoom;
    for (int marker = 0; marker < kNamedMarkers; ++marker) s += " -1";
    s += "\n[sst_width] 220\n[signals_width] 260\n[sst_expanded] 1\n[sst_vpaned_height] 250\n";
    auto line = [&s](std::string_view text) {
        s.append(text);
        s.push_back('\n');
    };
    auto group = [&](const char* flags, const std::string& name) {
        line(flags);
        s.push_back('-');
        line(name);
    };
    auto trace = [&](const char* flags, const std::string& name) {
        line(flags);
        line(name);
    };
    auto translated = [&](int filter, const std::string& file, const std::string& name) {
        s.push_back('^');
        s.append(std::to_string(filter));
        s.push_back(' ');
        line(absolute(file));
        trace(kTranslated, name);
    };
    const std::string bus = "[7:0]";
    group(kGroupBegin, "Wi-Fi module link (UART0, P0.22)");
    trace(kBinary, "buoy.gpio.p0_" + std::to_string(config_.reset_pin));
    translated(2, side_.module_states, "buoy.module.state" + bus);
    translated(4, side_.power_modes, "buoy.module.power" + bus);
    trace(kBinary, "buoy.uart0.uart0_txd");
    trace(kAscii, "buoy.uart0.uart0_tx_byte" + bus);
    trace(kBinary, "buoy.uart0.uart0_rxd");
    trace(kAscii, "buoy.uart0.uart0_rx_byte" + bus);
    group(kGroupEnd, "Wi-Fi module link (UART0, P0.22)");
    group(kGroupBegin, "Console (UART3)");
    trace(kBinary, "buoy.uart3.uart3_txd");
    trace(kAscii, "buoy.uart3.uart3_tx_byte" + bus);
    group(kGroupEnd, "Console (UART3)");
    group(kGroupBegin, "Core and kernel");
    translated(1, side_.tasks, "buoy.core.task" + bus);
    translated(3, side_.exceptions, "buoy.core.exception" + bus);
    trace(kHex, "buoy.core.basepri" + bus);
    trace(kBinary, "buoy.core.sleeping");
    trace(kDecimal, "buoy.kernel.reading_queue_fill" + bus);
    group(kGroupEnd, "Core and kernel");
    group(kClosedGroupBegin, "Interrupt lines");
    for (VcdWriter::Var v : irqs_) trace(kBinary, "buoy.irq." + writer_.name(v));
    group(kGroupEnd, "Interrupt lines");
    gtkw.write(s);
}

}  // namespace sim::trace
