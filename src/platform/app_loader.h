#pragma once
// Loads the application library that sits in the bundle beside the executable and runs it.

namespace platform {

// The name of the entry function that the application library exports.
inline constexpr const char* applicationEntryName = "kc_application_main";

// Finds Contents/Frameworks/libkestrova-connect.so next to the running executable, calls its
// entry with the command line and returns its status; 1 after a message on standard error when
// the library cannot be loaded.
int runApplicationLibrary(int argc, char** argv);

} // namespace platform
