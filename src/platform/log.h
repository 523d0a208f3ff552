#pragma once
// The single-line system log: "<ISO time> kestrova-connect[<pid>] <message>" on standard error.

#include <QString>

namespace platform {

void logLine(const QString& message);

} // namespace platform
