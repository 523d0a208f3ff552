#pragma once
// "--help" and "--version": answered before anything else is loaded, by either executable.
// Plain C++: the small executable answers them without starting the toolkit.

namespace usage {

// Whether the first argument asks for the usage text or the version.
bool isUsageCommandLine(int argc, char** argv);
// Prints what was asked for on standard output; the exit status (0).
int answerUsage(int argc, char** argv);

} // namespace usage
