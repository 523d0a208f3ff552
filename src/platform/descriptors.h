#pragma once
// Descriptors the launcher was started with belong to whoever started it: none of them may reach
// a probe, the receiver or any other child.

namespace platform::descriptors {

// Marks every open descriptor above standard error close-on-exec; the launcher itself may still
// use them.
void closeInheritedOnExec();

// A standard stream may be a pipe whose reader has gone (an opener that ended, a closed
// terminal): writing a log line there must fail quietly, not end the launcher.
void ignoreBrokenPipes();

} // namespace platform::descriptors
