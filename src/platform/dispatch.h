#pragma once
// Work for the main thread: a hop from any thread, and delayed execution.

#include <functional>

namespace platform::dispatch {

// Runs the function on the main thread's event loop, soon; callable from any thread.
void onMain(std::function<void()> work);
// Runs the function on the main thread after the given number of seconds.
void after(double seconds, std::function<void()> work);

} // namespace platform::dispatch
