#pragma once
// SIGTERM as an event of the main thread's event loop.

#include <functional>
#include <memory>

namespace platform {

// From now on SIGTERM no longer ends the process: it is kept until a TerminationSignalSource
// exists and then handed to its action. Called as early as possible, so that a SIGTERM that
// arrives while the application starts still ends in its orderly shutdown.
void captureTerminationSignal();

class TerminationSignalSource {
  public:
    // Captures SIGTERM (if that was not done yet) with a handler that only wakes the event loop;
    // the action then runs on the main thread, also for a signal caught before this source
    // existed. A handler, unlike an ignored disposition, is not inherited by child processes, so
    // the receiver and the probe still end on SIGTERM. The default disposition comes back with
    // the source's end.
    explicit TerminationSignalSource(std::function<void()> action);
    ~TerminationSignalSource();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
