#pragma once
// Showing a file on a Linux desktop: the file manager on the session bus selects it
// (org.freedesktop.FileManager1.ShowItems); where none is there, the desktop's default viewer of
// folders is started with its folder; where there is none either, nothing is started.

#include "platform/workspace.h"

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <optional>

namespace platform::reveal {

// How long a reveal may take in all. A file manager that the bus starts on request answers within
// a few seconds even on a busy machine; one that has not answered by then is taken to hang, and
// the reveal ends without starting another program, which would only open a second window once
// it wakes.
inline constexpr double timeLimit = 10;

// Shows the item; `done` runs once, on the main thread, within timeLimit. Without a bus, the
// viewer of folders is asked at once.
void reveal(const std::optional<QDBusConnection>& bus, const QString& path,
            std::function<void(workspace::RevealOutcome)> done);

} // namespace platform::reveal
