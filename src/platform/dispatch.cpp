/*
 * Hands work to the Qt event loop, through a queued call or through timers. onMain() and after()
 * need an existing QCoreApplication, and nothing runs until the loop does.
 */
#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <cmath>

namespace platform::dispatch {

void onMain(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void after(double seconds, std::function<void()> work) {
    const auto milliseconds = static_cast<int>(std::lround(seconds * 1000.0));
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, QCoreApplication::instance(),
                       std::move(work));
}

Deadline::Deadline(double seconds, std::function<void()> work)
    : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // The connection ends with the timer, so destroying the Deadline before the timeout drops the
    // work.
    QObject::connect(timer_.get(), &QTimer::timeout, std::move(work));
    timer_->start(static_cast<int>(std::lround(seconds * 1000.0)));
}

// Defined here because unique_ptr needs the complete QTimer type to delete it.
Deadline::~Deadline() = default;

} // namespace platform::dispatch
