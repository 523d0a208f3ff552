// Round trip of the permission probe (spawn, read its line, reap) against a static executable
// that does nothing, measured alternately in one run. Prints both medians and their ratio.
//
//   kc_probe_roundtrip [iterations] [probe executable]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each round trip starts one child with its standard output on a pipe, drains the pipe to its end
// and reaps the child, giving back wall time and adding the child's CPU time to a running total.
// The main loop alternates the two executables, so that a drift in machine load falls on both
// series alike. Wall times are reduced to medians, CPU totals to means.
extern char** environ;

namespace {

// The kernel adds a child's usage to this total only once the child has been waited for. User 1500
// us plus system 500 us gives 2.0 ms.
double childrenCpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double roundTripMilliseconds(const char* executable, const char* argument, double* cpu) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    char* argv[] = {const_cast<char*>(executable), const_cast<char*>(argument), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, executable, &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", executable);
        std::exit(2);
    }
    ::close(pipeEnds[1]);
    // Reading this after the spawn loses nothing: the new child counts only from waitpid on, so
    // the difference holds its whole CPU time.
    const double cpuBefore = childrenCpuMilliseconds();
    char buffer[256];
    // The read returns 0 only when no write end is left open, hence the parent's close above.
    while (::read(pipeEnds[0], buffer, sizeof buffer) > 0) {
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    *cpu += childrenCpuMilliseconds() - cpuBefore;
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Takes a copy to sort and needs at least one value. For an even count it picks the upper middle:
// index 100 of 200.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Text that is no number gives 0 and is raised to 1, which keeps the medians and the divisions
    // below defined.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* probe = argc > 2 ? argv[2] : KC_BUNDLE_EXECUTABLE;
    std::vector<double> noop, probeTimes;
    double noopCpu = 0, probeCpu = 0;
    for (int i = 0; i < iterations; ++i) {
        noop.push_back(roundTripMilliseconds(KC_STATIC_NOOP, "--permission-probe", &noopCpu));
        probeTimes.push_back(roundTripMilliseconds(probe, "--permission-probe", &probeCpu));
    }
    const double noopMedian = median(noop);
    const double probeMedian = median(probeTimes);
    std::printf("iterations: %d\n", iterations);
    std::printf("static no-op median round trip: %.3f ms\n", noopMedian);
    std::printf("permission probe median round trip: %.3f ms\n", probeMedian);
    std::printf("ratio: %.2fx (goal: at most 1.50x)\n", probeMedian / noopMedian);
    std::printf("CPU per child: static no-op %.3f ms, probe %.3f ms\n", noopCpu / iterations,
                probeCpu / iterations);
    return 0;
}
