// The least work one refresh tick of the launcher can do, as a program of its own: every two
// seconds it starts a static child that prints one line, reads that line through a pipe, reaps
// the child, reads two small state files and replaces a third file atomically (temporary file,
// then rename) with a document of the shape and size of the launcher's permission state. No event
// loop, no toolkit, no JSON parser: bench/cost.sh sets the launcher's CPU at rest against this.
//
//   kc_floor_loop [--child PROGRAM] [--dir DIRECTORY] [--interval MILLISECONDS]
//
// The child is kc_static_probe_like unless --child names another. DIRECTORY receives
// device.json and connection-status.json at the start and permissions-native.json at every tick;
// without --dir a temporary directory is used and removed at the end. Runs until SIGTERM or
// SIGINT, then prints its number of ticks on standard error.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The launcher reads a state file only when it is a regular file of at most this size.
constexpr off_t maximumStateFileSize = 1024 * 1024;

struct Options {
    std::string child = KC_STATIC_PROBE_LIKE;
    std::string directory;
    long intervalMilliseconds = 2000;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: kc_floor_loop [--child PROGRAM] [--dir DIRECTORY] "
                         "[--interval MILLISECONDS]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (name == "--child") {
            options.child = value;
        } else if (name == "--dir") {
            options.directory = value;
        } else if (name == "--interval") {
            char* end = nullptr;
            options.intervalMilliseconds = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || options.intervalMilliseconds <= 0)
                usage();
        } else {
            usage();
        }
    }
    return options;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

// The child starts with no signal blocked: the loop blocks the ones it waits for.
posix_spawnattr_t& spawnAttributes() {
    static posix_spawnattr_t attributes = [] {
        posix_spawnattr_t made;
        posix_spawnattr_init(&made);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&made, &none);
        posix_spawnattr_setflags(&made, POSIX_SPAWN_SETSIGMASK);
        return made;
    }();
    return attributes;
}

// Starts the child with its standard output on a pipe, reads everything it prints, reaps it.
// True when it ended with status 0 after printing one line.
bool runChild(const std::string& program) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy without close-on-exec: the child keeps exactly this descriptor.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char argument[] = "--permission-probe";
    char* argv[] = {const_cast<char*>(program.c_str()), argument, nullptr};
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program.c_str(), &actions, &spawnAttributes(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return false;
    }
    char line[256];
    size_t length = 0;
    for (;;) {
        const ssize_t count = ::read(ends[0], line + length, sizeof line - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        length += static_cast<size_t>(count);
        if (length == sizeof line)
            break;
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && length > 0 && line[length - 1] == '\n';
}

// Reads a small regular file the way the launcher does: without blocking on whatever it is, and
// only when it is a regular file of at most maximumStateFileSize.
bool readStateFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool usable =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maximumStateFileSize;
    if (usable) {
        content.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t count = ::read(fd, content.data() + done, content.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += static_cast<size_t>(count);
        }
        content.resize(done);
    }
    ::close(fd);
    return usable;
}

bool writeAtomically(const std::string& path, const char* data, size_t size) {
    std::string temporary = path + ".XXXXXX";
    // mkostemp creates the file with mode 0600, as the launcher's state files are.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, data, size);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

double secondsSinceEpoch() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The document a tick publishes: the shape and size of the launcher's permission state.
int formatState(char* buffer, size_t size, bool probeAnswered, bool online) {
    return std::snprintf(buffer, size,
                         "{\n"
                         "    \"accessibility\": %s,\n"
                         "    \"agent_running\": true,\n"
                         "    \"app\": \"Kestrova Remote MCP\",\n"
                         "    \"app_version\": \"0.0.0\",\n"
                         "    \"bundle_id\": \"com.kestrova.remote-mcp\",\n"
                         "    \"checked_at\": %.3f,\n"
                         "    \"language_setting\": \"system\",\n"
                         "    \"menu_bar_icon\": false,\n"
                         "    \"native_launcher\": true,\n"
                         "    \"native_process_accessibility\": 1,\n"
                         "    \"native_process_screen\": true,\n"
                         "    \"online\": %s,\n"
                         "    \"permissions_checked\": %s,\n"
                         "    \"pid\": %ld,\n"
                         "    \"ready\": %s,\n"
                         "    \"schema\": 2,\n"
                         "    \"screen_recording\": %s,\n"
                         "    \"ui_language\": \"en\"\n"
                         "}\n",
                         probeAnswered ? "true" : "false", secondsSinceEpoch(),
                         online ? "true" : "false", probeAnswered ? "true" : "false",
                         static_cast<long>(::getpid()), probeAnswered && online ? "true" : "false",
                         probeAnswered ? "true" : "false");
}

struct Paths {
    std::string device;
    std::string status;
    std::string state;
};

void writeInitialFiles(const Paths& paths) {
    char status[160];
    const int length = std::snprintf(status, sizeof status,
                                     "{\"state\": \"online\", \"pid\": %ld, \"updated_at\": %.6f}",
                                     static_cast<long>(::getpid()), secondsSinceEpoch());
    static const char device[] = "{\"device_id\":\"bench\"}\n";
    if (!writeAtomically(paths.device, device, sizeof device - 1) ||
        !writeAtomically(paths.status, status, static_cast<size_t>(length))) {
        std::perror("kc_floor_loop: state files");
        std::exit(1);
    }
}

struct Counts {
    long ticks = 0;
    long failures = 0;
};

void tick(const Options& options, const Paths& paths, Counts& counts) {
    const bool answered = runChild(options.child);
    std::string device, status;
    const bool paired =
        readStateFile(paths.device, device) && device.find("\"device_id\"") != std::string::npos;
    const bool online =
        readStateFile(paths.status, status) && status.find("\"online\"") != std::string::npos;
    char document[1024];
    const int length = formatState(document, sizeof document, answered, online);
    const bool published = length > 0 && static_cast<size_t>(length) < sizeof document &&
                           writeAtomically(paths.state, document, static_cast<size_t>(length));
    ++counts.ticks;
    if (!answered || !paired || !online || !published)
        ++counts.failures;
}

long long monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);

    // The signals that end the loop are taken synchronously: the wait for the next tick is the
    // wait for them, one system call per tick and no handler.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, nullptr);

    std::string directory = options.directory;
    const bool ownDirectory = directory.empty();
    if (ownDirectory) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kc-floor.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("kc_floor_loop: mkdtemp");
            return 1;
        }
        directory = pattern;
    } else if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        std::perror("kc_floor_loop: mkdir");
        return 1;
    }
    const Paths paths{directory + "/device.json", directory + "/connection-status.json",
                      directory + "/permissions-native.json"};
    writeInitialFiles(paths);

    Counts counts;
    const long long interval = options.intervalMilliseconds * 1000000LL;
    long long next = monotonicNanoseconds();
    for (;;) {
        const long long now = monotonicNanoseconds();
        if (now >= next) {
            tick(options, paths, counts);
            next += interval;
            // A tick that was late (a suspended machine) is not made up for.
            if (next <= now)
                next = now + interval;
            continue;
        }
        const long long rest = next - now;
        const timespec timeout{static_cast<time_t>(rest / 1000000000LL),
                               static_cast<long>(rest % 1000000000LL)};
        const int signal = ::sigtimedwait(&ending, nullptr, &timeout);
        if (signal == SIGTERM || signal == SIGINT)
            break;
    }

    if (ownDirectory) {
        for (const std::string* path : {&paths.device, &paths.status, &paths.state})
            ::unlink(path->c_str());
        ::rmdir(directory.c_str());
    }
    std::fprintf(stderr, "kc_floor_loop: %ld ticks, %ld with a failure\n", counts.ticks,
                 counts.failures);
    return 0;
}
