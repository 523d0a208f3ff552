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

} // namespace platform::dispatch
