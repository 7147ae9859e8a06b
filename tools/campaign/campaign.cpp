/*
 * Turns a folder of scenario files into a sorted list of runs, starts each as a child process and
 * builds a Markdown and a JSON table from the summaries the children leave on disk. The Run
 * records carry the state: plan_runs fills in the paths, run_all adds the exit status, and
 * make_table reads both. Since results pass through files, make_table can also work on the
 * summaries of an earlier campaign, where exit_status is empty. The argument list is built in one
 * place for both the spawned process and the printed shell line, so the two stay alike.
 */
#include "campaign.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace campaign {

namespace fs = std::filesystem;

namespace {

constexpr int kExitUsage = 2;
// This status alone does not make a run an error: outcome takes the verdict on expectations from
// the summary and lets 3 through its last test.
constexpr int kExitExpectation = 3;

// One argument for sh: as it is when it is safe so, else in single quotes.
std::string quoted(const std::string& text) {
    // Empty text must count as not plain: unquoted it would vanish from the shell line, while ''
    // stays an argument. The cast to unsigned char is needed because isalnum is undefined for
    // negative char values, such as bytes of UTF-8 names.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_./=:,+-").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The plan's extra arguments come after the fixed ones. Both spawn and command_line call this, so
// an option added here reaches the direct runs and the --list output alike.
std::vector<std::string> arguments(const Plan& plan, const Run& run) {
    std::vector<std::string> args{plan.sim.string(), "--scenario", run.scenario.string(), "--quiet",
                                  "--summary-json", run.summary.string()};
    args.insert(args.end(), plan.sim_args.begin(), plan.sim_args.end());
    return args;
}

// Starts one run with its output in its log; the child's pid.
pid_t spawn(const Plan& plan, const Run& run) {
    // argv holds pointers into these strings, so args must stay alive and unchanged until
    // posix_spawn has returned.
    const std::vector<std::string> args = arguments(plan, run);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // posix_spawn takes char* const[] and writes none of it.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer; that is the extra place reserved above.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The file actions are carried out in the child in the order they are added. Standard output
    // must be the log before standard error is duplicated from it; the other way round, errors
    // would go to the campaign's own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, hence strerror(rc)
    // below. It takes argv[0] as a path and does not search PATH.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + plan.sim.string() + ": " + std::strerror(rc));
    return pid;
}

// A file that is missing, is not valid JSON or holds something other than an object gives null, so
// callers have one case to test. The false argument makes the parser return a discarded value
// instead of throwing.
nlohmann::json read_summary(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    return j.is_discarded() || !j.is_object() ? nlohmann::json(nullptr) : j;
}

// The figures the table shows, by the summary's names.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"samples", "samples"},
    {"readings_queued", "queued"},
    {"readings_uploaded", "uploaded"},
    {"stats_uploaded", "stats"},
    {"relay_requests", "relay requests"},
    {"relay_requests_lost_or_refused", "lost or refused"},
    {"module_connections_failed", "connections failed"},
};

// A bare | would start a new column and a newline would end the table row, so the first is escaped
// and the second becomes a space.
std::string cell(const std::string& text) {
    std::string c;
    for (char ch : text) c += ch == '|' ? std::string("\\|") : ch == '\n' ? std::string(" ") : std::string(1, ch);
    return c;
}

// Whole numbers print as they are and others with two decimals, so 2.5 gives 2.50. Anything that
// is not a number, null included, gives a dash.
std::string number_text(const nlohmann::json& j) {
    if (j.is_number_integer() || j.is_number_unsigned()) return std::to_string(j.get<std::uint64_t>());
    if (j.is_number()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", j.get<double>());
        return text;
    }
    return "-";
}

// Appends the pieces (g++ 12 warns falsely on a literal plus a string).
void append(std::string& to, std::initializer_list<std::string_view> pieces) {
    for (std::string_view p : pieces) to.append(p);
}

}  // namespace

std::vector<Run> plan_runs(const Plan& plan) {
    std::error_code ec;
    if (!fs::is_directory(plan.folder, ec)) throw std::runtime_error(plan.folder.string() + " is not a folder");
    std::vector<Run> runs;
    // If the folder cannot be opened the iterator equals the end at once, the loop body is skipped
    // and ec is tested after the loop.
    for (const auto& entry : fs::directory_iterator(plan.folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".toml") continue;
        const std::string name = entry.path().stem().string();
        // The paths are made absolute so that the printed command lines still work when they are
        // started from another folder. For storm.toml the outputs are storm.json and storm.log.
        runs.push_back({name, fs::absolute(entry.path()), fs::absolute(plan.out / (name + ".json")),
                        fs::absolute(plan.out / (name + ".log")), std::nullopt});
    }
    if (ec) throw std::runtime_error("cannot read " + plan.folder.string() + ": " + ec.message());
    // Directory iteration has no defined order; sorting keeps the tables and the command list the
    // same from one campaign to the next.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.name < b.name; });
    if (runs.empty()) throw std::runtime_error(plan.folder.string() + " holds no scenario (*.toml)");
    return runs;
}

std::string command_line(const Plan& plan, const Run& run) {
    std::string line;
    for (const std::string& a : arguments(plan, run)) {
        if (!line.empty()) line += ' ';
        line += quoted(a);
    }
    // The redirection is added outside quoted, since the shell has to read > and 2>&1 as
    // operators; only the log's name is quoted.
    line += " >";
    line += quoted(run.log.string());
    line += " 2>&1";
    return line;
}

void run_all(const Plan& plan, std::vector<Run>& runs, unsigned jobs, const std::function<void(const Run&)>& progress) {
    // The map points into runs, so the vector must not grow or be reordered while children are
    // running.
    std::map<pid_t, Run*> running;
    std::size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        // Fills the free places before each wait. A jobs value of 0 counts as 1, otherwise nothing
        // would start and the wait would have no child.
        while (next < runs.size() && running.size() < std::max(jobs, 1u)) {
            // A summary left by an earlier campaign must go first: a run that dies before writing
            // its own would otherwise be judged by the old one. Removing a file that does not
            // exist is no error.
            fs::remove(runs[next].summary);
            running.emplace(spawn(plan, runs[next]), &runs[next]);
            ++next;
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            // A signal that interrupts the wait is not a failure; the loop simply waits again.
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("waiting for a run: ") + std::strerror(errno));
        }
        const auto found = running.find(pid);
        // waitpid(-1) returns any child of the process, so one that was not started here is passed
        // over.
        if (found == running.end()) continue;
        Run& run = *found->second;
        running.erase(found);
        // A child ended by a signal gets the shell's convention of 128 plus the signal number:
        // SIGKILL, 9, gives 137. The status is stored before progress is called, and the callback
        // may rely on it.
        run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        progress(run);
    }
}

// The order of the tests decides which word wins when several fit: a stopped run is not reported
// as failed even if its expectations were not met, and a failed one hides a halt. Without an exit
// status, as when only reporting, the summary alone decides.
std::string outcome(const Run& run, const nlohmann::json& s) {
    if (s.is_null()) return run.exit_status && *run.exit_status == kExitUsage ? "error" : "no summary";
    if (!s.value("stopped_by", nlohmann::json(nullptr)).is_null()) return "stopped";
    const nlohmann::json scenario = s.value("scenario", nlohmann::json::object());
    // A judged scenario without a passed entry counts as failed; one that is not judged can't fail
    // here.
    if (scenario.value("judged", false) && !scenario.value("passed", false)) return "failed";
    if (!s.value("halt_reason", nlohmann::json(nullptr)).is_null()) return "halted";
    if (run.exit_status && *run.exit_status != 0 && *run.exit_status != kExitExpectation) return "error";
    return "passed";
}

Table make_table(const std::vector<Run>& runs, double wall_s) {
    Table t;
    t.json["wall_time_s"] = wall_s;
    t.json["scenarios"] = nlohmann::ordered_json::array();
    std::string md = "| scenario | outcome | wall s |";
    std::string rule = "|---|---|---:|";
    // The heading and the rule below it grow together, one column per figure, since Markdown needs
    // the same number of cells in both.
    for (const auto& [key, title] : kColumns) {
        append(md, {" ", title, " |"});
        rule += "---:|";
    }
    append(md, {" faults injected |\n", rule, "---|\n"});
    // The details are gathered apart from the table because they follow it in the document, while
    // one loop over the runs fills both.
    std::string details;
    for (const Run& run : runs) {
        const nlohmann::json s = read_summary(run.summary);
        const std::string result = outcome(run, s);
        if (result != "passed") t.all_passed = false;
        const nlohmann::json scenario = s.is_null() ? nlohmann::json::object() : s.value("scenario", nlohmann::json::object());

        nlohmann::ordered_json row;
        row["name"] = run.name;
        row["file"] = run.scenario.string();
        row["outcome"] = result;
        row["exit_status"] = run.exit_status ? nlohmann::ordered_json(*run.exit_status) : nlohmann::ordered_json(nullptr);
        row["description"] = scenario.value("description", "");
        row["implied_losses"] = scenario.value("implied_losses", "");
        row["wall_time_s"] = s.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.value("wall_time_s", 0.0));
        row["virtual_time_ns"] = s.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.value("virtual_time_ns", 0ull));
        row["figures"] = nlohmann::ordered_json::object();
        // The pieces are views, some of them of temporary strings. Those live until the end of
        // this full expression, so append may read them but must not keep them.
        append(md, {"| ", cell(run.name), " | ", result, " | ", s.is_null() ? "-" : number_text(s["wall_time_s"]), " |"});
        for (const auto& [key, title] : kColumns) {
            // A figure the summary lacks becomes null in the JSON and a dash in the table, which
            // keeps it distinct from a real 0.
            const nlohmann::json v = s.is_null() ? nlohmann::json(nullptr) : s.value(key, nlohmann::json(nullptr));
            row["figures"][key] = v;
            append(md, {" ", number_text(v), " |"});
        }
        std::string faults;
        if (!s.is_null() && s.contains("faults_injected")) {
            row["figures"]["faults_injected"] = s["faults_injected"];
            // Builds a list of kind and count, such as "A 2, B 1"; an empty one shows as "none".
            for (const auto& [kind, count] : s["faults_injected"].items()) {
                if (!faults.empty()) faults += ", ";
                faults += kind;
                faults += ' ';
                faults += number_text(count);
            }
        }
        append(md, {" ", cell(faults.empty() ? "none" : faults), " |\n"});
        row["expectations"] = scenario.value("expectations", nlohmann::json::array());
        t.json["scenarios"].push_back(row);

        append(details, {"\n### ", run.name, ": ", result, "\n\n"});
        const std::string description = row["description"].get<std::string>();
        const std::string losses = row["implied_losses"].get<std::string>();
        if (!description.empty()) append(details, {description, "\n\n"});
        if (!losses.empty()) append(details, {"Implied losses: ", losses, "\n\n"});
        for (const auto& e : row["expectations"])
            append(details, {"- ", e.value("passed", false) ? "passed" : "FAILED", ": ", e.value("name", ""), ": ",
                             e.value("message", ""), "\n"});
        if (s.is_null()) append(details, {"- no summary; see ", run.log.string(), "\n"});
    }
    char wall[64];
    std::snprintf(wall, sizeof wall, "%.1f", wall_s);
    // main.cpp cuts its console output at the first line that starts with "## ", so the heading
    // before the details also marks where the short report ends.
    append(t.markdown, {"# Campaign\n\n", std::to_string(runs.size()), " scenarios, ", wall, " s of wall time.\n\n", md,
                        "\n## Scenarios\n", details});
    return t;
}

}  // namespace campaign
