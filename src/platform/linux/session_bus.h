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

// Whether the message comes from a process of this user. The session bus normally admits only its
// user; a bus that admits others still serves nobody else.
bool isFromThisUser(const QDBusConnection& bus, const QDBusMessage& message);

} // namespace platform::session_bus
