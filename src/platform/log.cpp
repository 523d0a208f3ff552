/*
 * Builds a log entry as one string, then writes and flushes it in one go.
 */
#include "platform/log.h"

#include <QDateTime>
#include <cstdio>
#include <unistd.h>

namespace platform {

void logLine(const QString& message) {
    // The pid is filled in before message is appended, so a %1 inside message stays as written.
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                         QStringLiteral(" kestrova-connect[%1] ").arg(::getpid()) + message + u'\n';
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace platform
