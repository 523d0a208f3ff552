#pragma once
// Hands the process over to the application executable that sits beside this one.

namespace platform {

// The application's executable, in the same folder as the bundle's executable.
inline constexpr const char* applicationExecutableName = "kestrova-connect-app";

// Replaces this process with the application executable, with the same arguments and
// environment (the process id stays the same). Returns 1, after a message on standard error,
// only when that is impossible.
int execApplication(char** argv);

} // namespace platform
