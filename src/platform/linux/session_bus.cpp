/*
 * Puts the questions of who owns a name and which user sent a message to the bus daemon. The
 * functions that take a bus dereference its interface(), so give them a connection from
 * connection(), which returns one only when connected.
 */
#include "platform/linux/session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <unistd.h>

namespace platform::session_bus {

std::optional<QDBusConnection> connection() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

bool queueForName(QDBusConnection& bus, const QString& name) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // Being queued counts as success, so true does not mean that the name is already held.
    return reply.isValid() && reply.value() != QDBusConnectionInterface::ServiceNotRegistered;
}

void releaseName(QDBusConnection& bus, const QString& name) {
    bus.interface()->unregisterService(name);
}

bool isFromThisUser(const QDBusConnection& bus, const QDBusMessage& message) {
    const QDBusReply<uint> caller = bus.interface()->serviceUid(message.service());
    // A failed lookup counts as a foreign caller.
    return caller.isValid() && caller.value() == ::getuid();
}

} // namespace platform::session_bus
