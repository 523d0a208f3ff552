#pragma once
// Starting a program as a child process without copying the launcher's address space, and with
// what posix_spawn cannot give: the child's end tied to the launcher's (a parent-death signal set
// in the child before it executes), so that no receiver, probe, pairing run or copy outlives a
// launcher that was killed.

#include <sys/types.h>

namespace platform::spawning {

struct StreamSetup {
    // For each of standard input, output and error: a descriptor to put there, or -1 to inherit
    // the launcher's; `nullDevice` opens /dev/null instead.
    int descriptor = -1;
    bool nullDevice = false;
};

struct Plan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    StreamSetup streams[3];
    const char* workingDirectory = nullptr; // none: the launcher's own
    int parentDeathSignal = 0;              // 0: the child may outlive the launcher
};

// The child's pid, or -1 with errno set to why it could not start (including the reasons
// execve gives, which the child reports back before the launcher carries on).
pid_t spawn(const Plan& plan);

} // namespace platform::spawning
