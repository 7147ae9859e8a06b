// Peak memory of a 1-hour and a 30-day run of the buoy, each in a process of
// its own: a run's memory must not grow with its length.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/buoy/run.h"

namespace {

constexpr std::uint64_t kHourNs = 3'600'000'000'000ull;
constexpr double kKiBPerMiB = 1024.0;

// Peak resident set of a child that runs the buoy for ns, in MiB; < 0 on failure.
double peak_mib(std::uint64_t ns, bool logs) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        sim::BuoyConfig config;
        if (logs) config.outputs.wire_log = "/dev/null";
        sim::Buoy buoy(config);
        sim::RunConfig run;
        run.duration_ns = ns;
        run.quiet = true;
        std::FILE* null = std::fopen("/dev/null", "w");
        const int status = sim::run_buoy(run, buoy, null, stderr);
        ::_exit(status);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / kKiBPerMiB;
}

}  // namespace

int main() {
    for (const bool logs : {false, true}) {
        const double hour = peak_mib(kHourNs, logs);
        const double month = peak_mib(30 * 24 * kHourNs, logs);
        if (hour < 0 || month < 0) {
            std::fputs("buoy_memory: a run failed\n", stderr);
            return 1;
        }
        std::printf("peak RSS (release), %s: 1 h %.1f MiB, 30 d %.1f MiB, growth %+.1f MiB\n",
                    logs ? "with the wire log on /dev/null" : "summary only", hour, month, month - hour);
    }
    return 0;
}
