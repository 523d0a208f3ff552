/*
 * Turns SIGTERM into an action run by the Qt event loop: the handler writes to a pipe, and a
 * socket notifier on its read end drains it and calls the action. The pipe is shared by the whole
 * process, and a read end of -1 means that nothing is captured.
 */
#include "platform/signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// The self-pipe: the handler writes a byte, the event loop reads it.
int wakePipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

// The default action returns before the pipe closes, so the handler never writes to a closed
// descriptor.
void releaseTerminationSignal() {
    ::signal(SIGTERM, SIG_DFL);
    for (int& end : wakePipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace

void captureTerminationSignal() {
    // O_NONBLOCK keeps the handler from hanging on a full pipe and ends the drain loop once the
    // pipe is empty.
    if (wakePipe[0] >= 0 || ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction handler {};
    handler.sa_handler = onTerminationSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &handler, nullptr);
}

struct TerminationSignalSource::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
};

TerminationSignalSource::TerminationSignalSource(std::function<void()> action)
    : impl_(std::make_unique<Impl>()) {
    // Has no effect if capture began earlier; a signal caught since then left its byte in the
    // pipe, which fires the new notifier.
    captureTerminationSignal();
    if (wakePipe[0] < 0)
        return;
    const int readEnd = wakePipe[0];
    impl_->notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated,
                     [readEnd, action = std::move(action)] {
                         char buffer[64];
                         while (::read(readEnd, buffer, sizeof buffer) > 0) {
                         }
                         action();
                     });
}

TerminationSignalSource::~TerminationSignalSource() {
    if (!impl_->notifier)
        return;
    impl_->notifier.reset();
    releaseTerminationSignal();
}

} // namespace platform
