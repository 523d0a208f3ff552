#include "platform/linux/spawn.h"

// Written by hand because posix_spawn has no parent-death signal. The child is made with vfork:
// it borrows the launcher's memory until it executes, so it must touch nothing but its own
// descriptors and signal state, and report a failure through the shared plan before it exits.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::spawning {
namespace {

struct Shared {
    const Plan* plan;
    pid_t parent;
    volatile int
        errorNumber; // written by the child, read by the parent once the child has executed
};

// Handlers the launcher installed must not run in a child that still shares its memory, and the
// signals the launcher ignores for itself start with their default action in the child.
void resetSignals() {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool handled = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        const bool resetAlways = signal == SIGPIPE || signal == SIGTERM || signal == SIGINT ||
                                 signal == SIGHUP || signal == SIGCHLD || signal == SIGQUIT;
        if (handled || resetAlways)
            ::sigaction(signal, &defaultAction, nullptr);
    }
}

bool placeStream(const StreamSetup& stream, int target) {
    if (stream.nullDevice) {
        const int fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (fd < 0)
            return false;
        if (fd == target)
            return true;
        const bool placed = ::dup2(fd, target) == target;
        ::close(fd);
        return placed;
    }
    if (stream.descriptor < 0)
        return true;
    // dup2 onto itself keeps close-on-exec; the child must keep this one.
    if (stream.descriptor == target)
        return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(stream.descriptor, target) == target;
}

[[noreturn]] void fail(Shared& shared) {
    shared.errorNumber = errno != 0 ? errno : EINVAL;
    ::_exit(127);
}

[[noreturn]] __attribute__((noinline)) void runChild(Shared& shared) {
    const Plan& plan = *shared.plan;
    resetSignals();
    if (plan.parentDeathSignal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, plan.parentDeathSignal) != 0)
            fail(shared);
        // The launcher may have died before the request took effect.
        if (::getppid() != shared.parent)
            ::_exit(127);
    }
    for (int target = 0; target < 3; ++target) {
        if (!placeStream(plan.streams[target], target))
            fail(shared);
    }
    if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0)
        fail(shared);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    fail(shared);
}

} // namespace

pid_t spawn(const Plan& plan) {
    Shared shared{&plan, ::getpid(), 0};
    // No signal may reach the child before its handlers are reset.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0)
        runChild(shared);
    const int spawnError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        errno = spawnError;
        return -1;
    }
    if (shared.errorNumber != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = shared.errorNumber;
        return -1;
    }
    return pid;
}

} // namespace platform::spawning
