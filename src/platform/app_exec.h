#pragma once
// Hands the process over to the application executable that sits beside this one.

namespace platform {

// The application's executable, in the same folder as the bundle's executable.
inline constexpr const char* applicationExecutableName = "kestrova-connect-app";

// Replaces this process with the application executable, with the same arguments and
// environment (the process id stays the same). Returns 1, after a message on standard error,
// only when that is impossible.
int execApplication(char** argv);

// Returns in a new process of a session of its own whose parent has already ended, with the same
// memory and descriptors; the calling process ends at once with status 0. A caller that waits for
// the process it started (as xdg-open does) is answered at once, and the command line it was given
// leaves every process listing with it. Standard input, and output that goes into a pipe, lead
// to /dev/null in the new process: a caller that reads to the end would wait for its whole life.
// When no process can be made, returns in the calling process, still attached.
void continueDetached();

} // namespace platform
