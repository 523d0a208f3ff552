#pragma once
// Waiting in tests: the event loop runs while a condition is awaited.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// How long a test waits for what must happen. On a loaded two-core machine under the sanitizers a
// launcher's start alone can take many seconds; a wait that succeeds ends as soon as it does, so
// only a failing test waits this long.
inline constexpr int busyMachineDeadline = 60000;

// Runs the event loop until the condition holds or the time is up; returns the condition.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets the event loop run for the given time.
inline void runEventLoopFor(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}
