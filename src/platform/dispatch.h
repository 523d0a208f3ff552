#pragma once
// Work for the main thread: a hop from any thread, and delayed execution.

#include <functional>
#include <memory>

class QTimer;

namespace platform::dispatch {

// Runs the function on the main thread's event loop, soon; callable from any thread.
void onMain(std::function<void()> work);
// Runs the function on the main thread after the given number of seconds.
void after(double seconds, std::function<void()> work);

// The same, called off when the handle ends first: a deadline that is no longer needed wakes
// nobody.
class Deadline {
  public:
    Deadline(double seconds, std::function<void()> work);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

  private:
    std::unique_ptr<QTimer> timer_;
};

} // namespace platform::dispatch
