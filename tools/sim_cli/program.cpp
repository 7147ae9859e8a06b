// The simulator's run: logs, console output, the run itself and its summary.
#include "program.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "sim/trace/wire_log.h"

namespace nerifon {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitHalted = 1;
constexpr int kExitUsage = 2;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000ull;
// A 60 s slice keeps long runs cheap while output is still flushed and progress redrawn at each
// boundary. Real-time runs use the 10 ms slice instead.
constexpr std::uint64_t kChunkNs = 60 * kNsPerSecond;        // progress and flush granularity
constexpr std::uint64_t kRealtimeChunkNs = 10'000'000ull;    // pacing granularity
constexpr std::uint64_t kProgressAfterNs = 3600 * kNsPerSecond;

std::string seconds_text(std::uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) / 1e9);
    return buf;
}

// The text goes out by its stored length, not through a format string, so a percent sign or a zero
// byte from the firmware is written as it is. The time is virtual seconds to the microsecond.
void print_line(std::FILE* out, const sim::ConsoleLine& line, bool timestamps) {
    if (timestamps) std::fprintf(out, "[%12.6f] ", static_cast<double>(line.t_ns) / 1e9);
    std::fwrite(line.text.data(), 1, line.text.size(), out);
    std::fputc('\n', out);
}

}  // namespace

// Every observer is attached before power_on(), so the logs and the console also see what the
// firmware does first. A log that cannot be opened returns early, with the buoy never started.
// Console lines and the summary go to out, diagnostics and progress to err.
int run_program(const Options& o, VirtualBuoy& buoy_ref, std::FILE* out, std::FILE* err) {
    VirtualBuoy* const buoy = &buoy_ref;
    std::unique_ptr<sim::WireLog> wire_log;
    std::ofstream relay_log_file;
    std::unique_ptr<sim::RelayLogWriter> relay_log;
    try {
        if (!o.wire_log.empty()) {
            wire_log = std::make_unique<sim::WireLog>(o.wire_log, buoy->board().engine());
            buoy->board().peripherals().add_uart_trace(wire_log->observer());
        }
    } catch (const std::exception& e) {
        std::fprintf(err, "nerifon-sim: %s\n", e.what());
        return kExitUsage;
    }
    if (!o.relay_log.empty()) {
        relay_log_file.open(o.relay_log);
        if (!relay_log_file) {
            std::fprintf(err, "nerifon-sim: cannot write relay log %s\n", o.relay_log.c_str());
            return kExitUsage;
        }
        relay_log = std::make_unique<sim::RelayLogWriter>(relay_log_file);
        // The lambda captures a plain pointer, so it stays copyable while relay_log keeps
        // ownership. The writer must therefore exist for as long as requests can arrive. It is
        // declared after relay_log_file, so it is destroyed before the stream it writes to.
        auto writer = [w = relay_log.get()](const sim::http::RequestRecord& r) { w->write(r); };
        // With a bridge the requests pass through it and not through the model, the same choice
        // relay_records() makes.
        if (buoy->bridge() != nullptr)
            buoy->bridge()->on_request(writer);
        else
            buoy->relay().on_request(writer);
    }
    if (buoy->bridge() != nullptr)
        buoy->bridge()->on_error([err](const std::string& m) { std::fprintf(err, "nerifon-sim: relay: %s\n", m.c_str()); });
    // quiet drops only the live echo. The summary still prints, and counts() reads the lines the
    // console has stored, so the figures do not depend on this hook.
    if (!o.quiet)
        buoy->console().on_line([out, ts = o.timestamps](const sim::ConsoleLine& l) { print_line(out, l, ts); });

    const bool progress = isatty(fileno(err)) && !o.realtime && o.duration_ns >= kProgressAfterNs;
    const auto wall_start = std::chrono::steady_clock::now();
    buoy->power_on();
    // Starting from deadline lets the loop run its first slice. After that, each slice must end by
    // using up its time for the next one to start.
    sim::RunStatus status = sim::RunStatus::deadline;
    const std::uint64_t chunk = o.realtime ? kRealtimeChunkNs : kChunkNs;
    for (std::uint64_t done = 0; done < o.duration_ns && status == sim::RunStatus::deadline;) {
        // The last slice is cut to what remains: 150 s runs as 60, 60 and 30 s. The subtraction
        // cannot wrap, because the loop condition keeps done below the duration.
        const std::uint64_t step = std::min(chunk, o.duration_ns - done);
        status = buoy->run_for_ns(step);
        done += step;
        // Sleeping until a point counted from wall_start, not for a fixed time, keeps oversleeping
        // from adding up. When the simulation lags behind, the point has already passed and the
        // call returns at once.
        if (o.realtime) std::this_thread::sleep_until(wall_start + std::chrono::nanoseconds(done));
        if (progress)
            std::fprintf(err, "\r%5.1f %% of %s", 100.0 * static_cast<double>(done) / static_cast<double>(o.duration_ns),
                         seconds_text(o.duration_ns).c_str());
        std::fflush(out);
    }
    if (progress) std::fputs("\r\033[K", err);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    // Read from the engine and not from done, which counts the whole of a slice even when the run
    // stopped inside it.
    const std::uint64_t virtual_ns = buoy->now_ns();
    const nerifon::BuoyCounts counts = buoy->counts();

    std::fprintf(out, "--- summary ---\n");
    std::fprintf(out, "virtual time       %s\n", seconds_text(virtual_ns).c_str());
    std::fprintf(out, "wall time          %.3f s\n", wall);
    // 180 virtual seconds in 1.5 s of wall time print as 120. The test avoids dividing by a zero
    // wall time.
    std::fprintf(out, "ratio              %.0f x real time\n", wall > 0 ? static_cast<double>(virtual_ns) / 1e9 / wall : 0.0);
    std::fprintf(out, "samples            %llu\n", static_cast<unsigned long long>(counts.samples));
    std::fprintf(out, "upload cycles      %llu\n", static_cast<unsigned long long>(counts.cycles));
    std::fprintf(out, "readings uploaded  %llu\n", static_cast<unsigned long long>(counts.readings_uploaded));
    std::fprintf(out, "relay requests     %llu\n", static_cast<unsigned long long>(counts.relay_requests));
    std::fprintf(out, "faults injected    %s\n", o.module_fault.c_str());
    // Checked after the summary, so a halted run still reports what it reached before it returns
    // its own exit status.
    if (status == sim::RunStatus::halted) {
        std::fprintf(err, "nerifon-sim: the simulated core halted at %s: %s\n", seconds_text(virtual_ns).c_str(),
                     buoy->board().halt_reason().c_str());
        return kExitHalted;
    }
    return kExitOk;
}

}  // namespace nerifon
