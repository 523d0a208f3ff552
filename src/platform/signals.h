#pragma once
// SIGTERM as an event of the main thread's event loop.

#include <functional>
#include <memory>

namespace platform {

class TerminationSignalSource {
  public:
    // Installs a handler for SIGTERM that only wakes the event loop; the action then runs on the
    // main thread. A handler, unlike an ignored disposition, is not inherited by child processes,
    // so the receiver and the probe still end on SIGTERM.
    explicit TerminationSignalSource(std::function<void()> action);
    ~TerminationSignalSource();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
