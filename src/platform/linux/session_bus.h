#pragma once
// What the launcher's bus services share: the session bus, a well-known name that is waited for
// while another connection holds it, and the test that a caller is this user's.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <optional>

namespace platform::session_bus {

// The session bus, when there is one.
std::optional<QDBusConnection> connection();

// Asks for the name and, while another connection holds it, waits in the bus's queue, so that it
// becomes this connection's once the holder lets it go.
enum class NameRequest { Refused, Queued, Owned };
NameRequest queueForName(QDBusConnection& bus, const QString& name);
// Leaves the name, or its queue.
void releaseName(QDBusConnection& bus, const QString& name);

// Whose process sent the message. The session bus normally admits only its user; a bus that
// admits others still serves nobody else. A sender that has left the bus already cannot be told.
enum class Caller { ThisUser, OtherUser, Gone };
Caller callerOf(const QDBusConnection& bus, const QDBusMessage& message);
inline bool isFromThisUser(const QDBusConnection& bus, const QDBusMessage& message) {
    return callerOf(bus, message) == Caller::ThisUser;
}

} // namespace platform::session_bus
