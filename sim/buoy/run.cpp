/*
 * Drives one run from power-on to exit status: virtual time advances in steps, with the outputs
 * flushed after each full one, until the duration is used up or a signal, a control, a halt or a
 * failed output breaks the loop. What ended the run is then gathered into the run facts, which
 * feed both summaries, while the exit status is chosen last. The stop flag and the buoy pointer
 * are file-level state shared with the signal handler, so two runs must not be active at once. The
 * final check for write failures comes after the outputs are closed.
 */
#include "sim/buoy/run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "sim/trace/console_display.h"

namespace sim {

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000ull;
constexpr std::uint64_t kChunkNs = 60 * kNsPerSecond;      // progress, flush and check granularity
constexpr std::uint64_t kRealtimeChunkNs = 10'000'000ull;  // pacing granularity
constexpr std::uint64_t kProgressAfterNs = 3600 * kNsPerSecond;

volatile std::sig_atomic_t g_stop_signal = 0;
// Loaded inside the signal handler, hence the assertion that it is lock-free: waiting there for a
// lock held by the interrupted code would never end.
std::atomic<Buoy*> g_buoy{nullptr};
static_assert(std::atomic<Buoy*>::is_always_lock_free);

// Records the signal before stopping the buoy, so that when the current step returns early the
// loop already finds the flag set.
extern "C" void on_stop_signal(int signal) {
    g_stop_signal = signal;
    if (Buoy* buoy = g_buoy.load(std::memory_order_relaxed)) buoy->stop_from_signal();
}

// SIGINT and SIGTERM stop the buoy's run for the life of the run.
class StopSignals {
public:
    // Clears the flag and publishes the buoy before the handlers go in, so a signal arriving
    // straight after finds both ready.
    explicit StopSignals(Buoy& buoy) {
        g_stop_signal = 0;
        g_buoy.store(&buoy);
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
    }
    // Puts the previous handlers back before the pointer is cleared, the reverse of the set-up.
    ~StopSignals() {
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
        g_buoy.store(nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

// Gives milliseconds: 90'500'000'000 ns reads "90.500 s". Even the largest 64-bit time fits the
// buffer.
std::string seconds_text(std::uint64_t ns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) / 1e9);
    return buf;
}

trace::ImageRunFigures image_run_figures(const image::ImageFigures& f) {
    trace::ImageRunFigures out;
    for (const image::TaskStackFigure& t : f.tasks) out.task_stacks.push_back({t.task, t.used_bytes, t.stack_bytes});
    out.main_stack_used = f.main_stack_used;
    out.main_stack_room = f.main_stack_room;
    out.heap_used = f.heap_used;
    out.heap_size = f.heap_size;
    out.instructions = f.instructions;
    out.cycles = f.cycles;
    out.sleep_cycles = f.sleep_cycles;
    return out;
}

bool any_failed(const std::vector<trace::OutputFile*>& files) {
    return std::any_of(files.begin(), files.end(), [](const trace::OutputFile* f) { return f->failed(); });
}

}  // namespace

int run_buoy(const RunConfig& config, Buoy& buoy, std::FILE* out, std::FILE* err, ScenarioRun* scenario) {
    StopSignals signals(buoy);
    std::unique_ptr<trace::ConsoleDisplay> display;
    if (!config.quiet) display = std::make_unique<trace::ConsoleDisplay>(buoy.hub(), out, config.timestamps);
    if (buoy.bridge() != nullptr)
        buoy.bridge()->on_error([err](const std::string& m) { std::fprintf(err, "nerifon-sim: relay: %s\n", m.c_str()); });
    const std::vector<trace::OutputFile*> files = buoy.outputs();

    // Shown only on a terminal and for runs of an hour or more of virtual time; the default 180 s
    // run shows none.
    const bool progress = isatty(fileno(err)) && !config.realtime && config.duration_ns >= kProgressAfterNs;
    const auto wall_start = std::chrono::steady_clock::now();
    const std::uint64_t start_ns = buoy.now_ns();
    buoy.power_on();
    // Starts as deadline so that the loop is entered; a zero duration skips the loop and still
    // counts as completed.
    RunStatus status = RunStatus::deadline;
    const std::uint64_t chunk = config.realtime ? kRealtimeChunkNs : kChunkNs;
    for (std::uint64_t done = 0; done < config.duration_ns && status == RunStatus::deadline && g_stop_signal == 0;) {
        const std::uint64_t step = std::min(chunk, config.duration_ns - done);
        status = config.control != nullptr ? config.control->run_for_ns(buoy, step) : buoy.run_for_ns(step);
        // Both breaks come before done is advanced, as the step may have stopped short; the time
        // reported comes from the buoy's clock instead.
        if (g_stop_signal != 0) break;
        if (config.control != nullptr && config.control->ended()) break;
        done += step;
        for (trace::OutputFile* f : files) f->flush();
        if (any_failed(files)) break;
        // Waits for an absolute time, so delays do not add up: after three 10 ms steps it waits
        // until 30 ms past the start, however long each step took to compute.
        if (config.realtime) std::this_thread::sleep_until(wall_start + std::chrono::nanoseconds(done));
        if (progress)
            std::fprintf(err, "\r%5.1f %% of %s", 100.0 * static_cast<double>(done) / static_cast<double>(config.duration_ns),
                         seconds_text(config.duration_ns).c_str());
        (void)std::fflush(out);  // a failed write shows in ferror at the end
    }
    if (progress) std::fputs("\r\033[K", err);
    const std::optional<RunControl::End> control_end = config.control != nullptr ? config.control->ended() : std::nullopt;
    // A control that ended the run itself, or a run stopped by a signal, gets no finish call.
    if (config.control != nullptr && !control_end && g_stop_signal == 0) config.control->finish(status);

    trace::RunFacts facts;
    facts.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    facts.virtual_ns = buoy.now_ns() - start_ns;
    if (status == RunStatus::halted) facts.halt_reason = buoy.board().halt_reason();
    if (const image::ImageCore* core = buoy.image_core()) facts.image = image_run_figures(core->figures());
    // Read once, so a signal that arrives while the summary is being written cannot change the
    // outcome halfway.
    const int stop_signal = g_stop_signal;
    if (stop_signal == SIGINT) facts.stopped_by = "SIGINT";
    if (stop_signal == SIGTERM) facts.stopped_by = "SIGTERM";
    if (control_end && stop_signal == 0) facts.stopped_by = control_end->by;
    const bool stopped = stop_signal != 0 || control_end;

    // Must precede the JSON summary, which includes the scenario's results.
    if (scenario != nullptr && !stopped) scenario->finish();
    const trace::EnergyReport energy = buoy.energy();
    if (trace::OutputFile* json = buoy.summary_json()) {
        nlohmann::ordered_json summary = trace::summary_json(buoy.figures(), facts, config.options);
        if (scenario != nullptr) summary["scenario"] = scenario->json();
        // The object keeps insertion order, so the options are taken out and added again to stay
        // last, after the scenario and the energy.
        nlohmann::ordered_json options = std::move(summary["options"]);
        summary.erase("options");
        summary["energy"] = trace::energy_json(energy);
        summary["options"] = std::move(options);
        json->write(summary.dump(2));
        json->put('\n');
    }
    buoy.close_outputs();
    for (trace::OutputFile* f : files) f->close();
    std::fputs((trace::summary_text(buoy.figures(), facts) + trace::energy_text(energy)).c_str(), out);
    (void)std::fflush(out);  // a failed write shows in ferror below

    // Later checks override earlier ones: a halt gives 1, a failed expectation turns that into 3,
    // and an output that could not be written makes it 1 again. A halt also wins over a signal,
    // and a signal over a control's own status.
    int exit_status = kExitOk;
    if (status == RunStatus::halted) {
        std::fprintf(err, "nerifon-sim: the simulated core halted at %s: %s\n", seconds_text(facts.virtual_ns).c_str(),
                     buoy.board().halt_reason().c_str());
        exit_status = kExitFailed;
    } else if (stop_signal != 0) {
        exit_status = stop_signal == SIGINT ? kExitSigint : kExitSigterm;
    } else if (control_end) {
        std::fprintf(err, "nerifon-sim: the run ended at %s: %s\n", seconds_text(facts.virtual_ns).c_str(),
                     control_end->by.c_str());
        exit_status = control_end->exit_status;
    }
    if (scenario != nullptr && !stopped) {
        for (const ExpectationResult& r : scenario->finish()) {
            if (r.passed) continue;
            std::fprintf(err, "nerifon-sim: expectation \"%s\" failed: %s\n", r.name.c_str(), r.message.c_str());
            exit_status = kExitExpectation;
        }
    }
    for (const trace::OutputFile* f : files) {
        if (!f->failed()) continue;
        std::fprintf(err, "nerifon-sim: %s\n", f->error().c_str());
        exit_status = kExitFailed;
    }
    if ((display && display->failed()) || std::ferror(out)) {
        std::fprintf(err, "nerifon-sim: cannot write the standard output\n");
        exit_status = kExitFailed;
    }
    return exit_status;
}

}  // namespace sim
