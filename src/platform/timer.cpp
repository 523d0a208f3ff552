/*
 * Runs an action repeatedly from a QTimer that starts on construction and stops for good on
 * invalidate or destruction.
 */
#include "platform/timer.h"

#include <QTimer>
#include <cmath>

namespace platform {

struct RepeatingTimer::Impl {
    QTimer timer;
};

RepeatingTimer::RepeatingTimer(double intervalSeconds, std::function<void()> action)
    : impl_(std::make_unique<Impl>()) {
    impl_->timer.setTimerType(Qt::PreciseTimer);
    // Rounded to whole milliseconds: 0.0166 s gives 17, and less than half a millisecond gives 0.
    impl_->timer.setInterval(static_cast<int>(std::lround(intervalSeconds * 1000.0)));
    QObject::connect(&impl_->timer, &QTimer::timeout, std::move(action));
    impl_->timer.start();
}

RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::invalidate() {
    impl_->timer.stop();
}

bool RepeatingTimer::isValid() const {
    return impl_->timer.isActive();
}

} // namespace platform
