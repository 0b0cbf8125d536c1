// Start-up launcher: how long each program takes from exec to its first frame on the screen, and
// how much memory it has used by then, printed as one Markdown table.
//
//   startup [--runs N] NAME=PROGRAM...     (the first program is the yardstick for the ratios)
//
// Each run forks, and the child writes the monotonic time into a pipe just before it execs the
// program with TAMSEL_FIRST_FRAME_FD naming that pipe and TAMSEL_EXIT_AFTER_FIRST_FRAME=1: the
// program writes the time of its first presented frame into the same pipe and ends at once, so
// wait4's peak RSS is that of start-up alone. Programs take turns run by run (after one warm-up
// run each, not counted), so a machine that grows busier mid-way weighs on all of them alike.
// CPU time (user and system, all threads) is shown beside the wall-clock time: on a busy machine
// it tells work done from time spent waiting for a core. A run that ends without a frame, or
// shows none within ten seconds, is counted as failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kDefaultRuns = 21;
constexpr int kFrameTimeoutMs = 10'000;

struct Program {
    std::string name, path;
    std::vector<double> milliseconds;
    std::vector<double> peak_mib;
    std::vector<double> cpu_milliseconds;
    int failures = 0;
};

struct Sample {
    double milliseconds;
    double peak_mib;
    double cpu_milliseconds;  // user and system time of all its threads: what a busy machine cannot hide
};

double milliseconds_of(const timeval& time) {
    return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3;
}

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The caller's environment with the two reporting variables set for descriptor `fd`.
std::vector<std::string> child_environment(int fd) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "TAMSEL_FIRST_FRAME_FD=", 22) == 0) continue;
        if (std::strncmp(*entry, "TAMSEL_EXIT_AFTER_FIRST_FRAME=", 30) == 0) continue;
        result.emplace_back(*entry);
    }
    result.push_back("TAMSEL_FIRST_FRAME_FD=" + std::to_string(fd));
    result.emplace_back("TAMSEL_EXIT_AFTER_FIRST_FRAME=1");
    return result;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const char* path, int report_fd, char* const* envp) {
    fcntl(report_fd, F_SETFD, 0);  // the program inherits it
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    long long started = monotonic_ns();
    char line[32];
    int length = 0;
    char digits[24];
    int count = 0;
    do digits[count++] = char('0' + started % 10);
    while ((started /= 10) > 0);
    while (count > 0) line[length++] = digits[--count];
    line[length++] = '\n';
    if (write(report_fd, line, size_t(length)) != length) _exit(126);
    char* const argv[] = {const_cast<char*>(path), nullptr};
    execve(path, argv, envp);
    _exit(127);
}

// Everything the child and the program wrote, until both are gone or the time is up.
std::optional<std::string> read_report(int fd) {
    std::string text;
    long long deadline = monotonic_ns() + kFrameTimeoutMs * 1'000'000LL;
    for (;;) {
        int left_ms = int(std::max<long long>(0, (deadline - monotonic_ns()) / 1'000'000));
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, left_ms) <= 0) return std::nullopt;
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, size_t(got));
    }
}

std::optional<Sample> run_once(const Program& program) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> environment = child_environment(fds[1]);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) exec_child(program.path.c_str(), fds[1], envp.data());
    close(fds[1]);
    std::optional<std::string> report = child > 0 ? read_report(fds[0]) : std::nullopt;
    close(fds[0]);
    if (child < 0) return std::nullopt;
    if (!report) kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    long long started = 0, framed = 0;
    if (!report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (std::sscanf(report->c_str(), "%lld\n%lld", &started, &framed) != 2 || framed < started)
        return std::nullopt;
    return Sample{double(framed - started) / 1e6, double(usage.ru_maxrss) / 1024.0,
                  milliseconds_of(usage.ru_utime) + milliseconds_of(usage.ru_stime)};
}

// Nearest rank: the value at or below which `fraction` of the samples lie.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    size_t rank = size_t(fraction * double(values.size()) + 0.999999);
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void print_table(const std::vector<Program>& programs, int runs) {
    std::printf(
        "| Start-up to the first frame (%d runs) | median | p90 | x %s | CPU time (median) | peak RSS "
        "(median) "
        "| x %s |\n",
        runs, programs[0].name.c_str(), programs[0].name.c_str());
    std::printf("|---|---|---|---|---|---|---|\n");
    const Program& yardstick = programs[0];
    bool has_yardstick = !yardstick.milliseconds.empty();
    for (const Program& program : programs) {
        std::printf("| %s", program.name.c_str());
        if (program.milliseconds.empty()) {
            std::printf(" | failed | | | | | |\n");
            continue;
        }
        double time = percentile(program.milliseconds, 0.5), memory = percentile(program.peak_mib, 0.5);
        std::printf(" | %.1f ms | %.1f ms", time, percentile(program.milliseconds, 0.9));
        if (has_yardstick)
            std::printf(" | %.2f", time / percentile(yardstick.milliseconds, 0.5));
        else
            std::printf(" | ");
        std::printf(" | %.1f ms | %.1f MiB", percentile(program.cpu_milliseconds, 0.5), memory);
        if (has_yardstick)
            std::printf(" | %.2f |", memory / percentile(yardstick.peak_mib, 0.5));
        else
            std::printf(" | |");
        if (program.failures > 0) std::printf(" (%d runs failed)", program.failures);
        std::printf("\n");
    }
}

bool parse_arguments(int argc, char** argv, int& runs, std::vector<Program>& programs) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1) return false;
            continue;
        }
        size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) return false;
        programs.push_back({argument.substr(0, equals), argument.substr(equals + 1), {}, {}, {}, 0});
    }
    return !programs.empty();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = kDefaultRuns;
    std::vector<Program> programs;
    if (!parse_arguments(argc, argv, runs, programs)) {
        std::fprintf(stderr, "usage: startup [--runs N] NAME=PROGRAM...  (the first is the yardstick)\n");
        return 2;
    }
    for (Program& program : programs) {
        if (access(program.path.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "startup: %s: %s\n", program.path.c_str(), std::strerror(errno));
            return 1;
        }
        run_once(program);  // warm-up: page cache, font cache, the X server's first client
    }
    for (int run = 0; run < runs; ++run) {
        for (Program& program : programs) {
            if (std::optional<Sample> sample = run_once(program)) {
                program.milliseconds.push_back(sample->milliseconds);
                program.peak_mib.push_back(sample->peak_mib);
                program.cpu_milliseconds.push_back(sample->cpu_milliseconds);
            } else {
                ++program.failures;
            }
        }
    }
    print_table(programs, runs);
    bool all_ran = std::all_of(programs.begin(), programs.end(),
                               [](const Program& p) { return !p.milliseconds.empty(); });
    return all_ran ? 0 : 1;
}
