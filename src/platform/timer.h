#pragma once
// A repeating timer on the main thread's event loop. It also fires while a modal dialog runs its
// own loop, since every nested loop of the main thread serves the same timers.

#include <functional>
#include <memory>

namespace platform {

class RepeatingTimer {
  public:
    RepeatingTimer(double intervalSeconds, std::function<void()> action);
    ~RepeatingTimer();
    void invalidate();
    bool isValid() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
