// nerifon-campaign: every scenario of a folder as its own nerifon-sim run,
// in parallel, and a table of the outcomes (campaign.md, campaign.json).
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "campaign.h"
#include "sim/parse/cli.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// nerifon-sim beside this program's folder, as the build lays them out.
fs::path default_sim() {
    // Goes up two levels from the running program: X/campaign/nerifon-campaign leads to
    // X/sim_cli/nerifon-sim. If the link cannot be read, the bare name remains, which the later
    // access test looks up in the current folder.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("nerifon-sim") : self.parent_path().parent_path() / "sim_cli" / "nerifon-sim";
}

bool write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Buffered text may reach the disk only on close, so the stream is tested afterwards. A failed
    // open is caught here too, because the stream stays in its failed state.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// The set-up of the options may throw too (out of memory, say).
int main(int argc, char** argv) try {
    campaign::Plan plan;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool list = false;
    bool report = false;
    std::string sim;
    std::string out = "campaign-results";
    CLI::App app{"Runs every scenario (*.toml) of a folder as its own nerifon-sim process and writes\n"
                 "OUT/campaign.md and OUT/campaign.json with each outcome and its figures.",
                 "nerifon-campaign"};
    app.set_help_flag("-h,--help", "print this help and exit");
    std::string folder;
    app.add_option("DIR", folder, "the folder of scenarios")->required()->type_name("DIR");
    app.add_option("-j,--jobs", jobs, "runs at once (default: the number of cores)")->type_name("N")->check(CLI::Range(1u, 4096u));
    app.add_option("--out", out, "where summaries, logs and the tables go (default campaign-results)")->type_name("DIR");
    app.add_option("--sim", sim, "the nerifon-sim program (default: the one built beside this one)")->type_name("FILE");
    app.add_flag("--list", list, "print one shell command per scenario and exit (for GNU parallel or a batch system)");
    app.add_flag("--report", report, "only write the tables from the summaries already in --out");
    app.add_option("--sim-arg", plan.sim_args, "an option for every run (repeat it), e.g. --sim-arg=--duration=1h")
        ->type_name("ARG");
    app.footer("\nExit status: 0 every scenario passed, 1 one did not, 2 usage error.");
    const std::vector<std::string> args(argv + 1, argv + argc);
    // This check comes before the parse so that a forgotten value gets its own message.
    if (const std::string option = sim::parse::option_without_value(app, args); !option.empty()) {
        std::fprintf(stderr, "nerifon-campaign: %s needs a value\n", option.c_str());
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error and returns 0 for help. Its other codes are folded
        // into the single usage status that the footer promises.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    plan.sim = sim.empty() ? default_sim() : fs::path(sim);
    plan.folder = folder;
    plan.out = out;
    std::vector<campaign::Run> runs;
    try {
        runs = campaign::plan_runs(plan);
        // The listing returns before the output folder is made and before the simulator is looked
        // for, so it changes nothing on disk. The folder must therefore exist before the printed
        // lines are run, as they redirect into it.
        if (list) {
            for (const campaign::Run& r : runs) std::printf("%s\n", campaign::command_line(plan, r).c_str());
            return kExitOk;
        }
        std::error_code ec;
        fs::create_directories(plan.out, ec);
        if (ec) throw std::runtime_error("cannot make " + plan.out.string() + ": " + ec.message());
        const auto start = std::chrono::steady_clock::now();
        // With --report no process starts: every exit_status stays empty and the wall time covers
        // next to nothing.
        if (!report) {
            // Testing the program once up front gives one clear message before any old summary is
            // removed.
            if (access(plan.sim.c_str(), X_OK) != 0) throw std::runtime_error("cannot run " + plan.sim.string());
            campaign::run_all(plan, runs, jobs, [](const campaign::Run& r) {
                // The optional may be dereferenced because run_all stores the status before it
                // calls this.
                std::fprintf(stderr, "nerifon-campaign: %s ended (exit %d)\n", r.name.c_str(), *r.exit_status);
            });
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const campaign::Table table = campaign::make_table(runs, wall);
        const fs::path md = plan.out / "campaign.md", json = plan.out / "campaign.json";
        if (!write_file(md, table.markdown) || !write_file(json, table.json.dump(2) + "\n"))
            throw std::runtime_error("cannot write the tables in " + plan.out.string());
        // Prints the title and the table but not the details per scenario. Should the marker be
        // absent, find returns npos and the whole text is printed.
        std::fputs(table.markdown.substr(0, table.markdown.find("\n## ")).c_str(), stdout);
        std::printf("\nTables: %s, %s\n", md.c_str(), json.c_str());
        return table.all_passed ? kExitOk : kExitFailed;
    } catch (const std::exception& e) {
        // Status 2 also covers errors while running, such as an unreadable folder or tables that
        // cannot be written; 1 is kept for scenarios that did not pass.
        std::fprintf(stderr, "nerifon-campaign: %s\n", e.what());
        return kExitUsage;
    }
} catch (const std::exception& e) {
    std::fprintf(stderr, "nerifon-campaign: %s\n", e.what());
    return kExitUsage;
}
