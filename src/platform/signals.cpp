/*
 * Carries SIGTERM from a signal handler into the Qt event loop through a pipe. The handler writes
 * one byte, and the notifier on the read end empties the pipe and runs the action. wakeWriteEnd
 * links the two and holds one descriptor, so one source may exist at a time.
 */
#include "platform/signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

int wakeWriteEnd = -1;

void onTerminationSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakeWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

struct TerminationSignalSource::Impl {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
};

TerminationSignalSource::TerminationSignalSource(std::function<void()> action)
    : impl_(std::make_unique<Impl>()) {
    // Non-blocking, so a full pipe cannot stall the handler and the read loop ends once the pipe
    // is empty.
    if (::pipe2(impl_->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeWriteEnd = impl_->pipe[1];
    struct sigaction handler {};
    handler.sa_handler = onTerminationSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &handler, nullptr);
    impl_->notifier = std::make_unique<QSocketNotifier>(impl_->pipe[0], QSocketNotifier::Read);
    const int readEnd = impl_->pipe[0];
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated,
                     [readEnd, action = std::move(action)] {
                         char buffer[64];
                         // Signals that pile up before the loop runs lead to one action.
                         while (::read(readEnd, buffer, sizeof buffer) > 0) {
                         }
                         action();
                     });
}

TerminationSignalSource::~TerminationSignalSource() {
    if (impl_->pipe[0] < 0)
        return;
    ::signal(SIGTERM, SIG_DFL);
    // SIGTERM is back to its default by now, so no new signal writes to the closing pipe.
    impl_->notifier.reset();
    wakeWriteEnd = -1;
    ::close(impl_->pipe[0]);
    ::close(impl_->pipe[1]);
}

} // namespace platform
