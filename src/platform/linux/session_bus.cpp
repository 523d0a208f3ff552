#include "platform/linux/session_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <unistd.h>

namespace platform::session_bus {

std::optional<QDBusConnection> connection() {
    // Qt 6.4 makes its table of registered types with the first type registered and, at exit,
    // destroys what was made last first. A process whose first types are those the bus thread
    // registers as it connects (the one that only hands links over) would lose the table before
    // that thread has ended, which then cannot find QDBusError and QDBusMessage ("invalid type"
    // warnings). Registered here, before the bus, the table outlives the bus thread.
    qRegisterMetaType<QDBusError>();
    qRegisterMetaType<QDBusMessage>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

NameRequest queueForName(QDBusConnection& bus, const QString& name) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::QueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return NameRequest::Refused;
    switch (reply.value()) {
    case QDBusConnectionInterface::ServiceRegistered:
        return NameRequest::Owned;
    case QDBusConnectionInterface::ServiceQueued:
        return NameRequest::Queued;
    case QDBusConnectionInterface::ServiceNotRegistered:
        break;
    }
    return NameRequest::Refused;
}

void releaseName(QDBusConnection& bus, const QString& name) {
    bus.interface()->unregisterService(name);
}

Caller callerOf(const QDBusConnection& bus, const QDBusMessage& message) {
    const QDBusReply<uint> caller = bus.interface()->serviceUid(message.service());
    if (!caller.isValid())
        return Caller::Gone;
    return caller.value() == ::getuid() ? Caller::ThisUser : Caller::OtherUser;
}

} // namespace platform::session_bus
