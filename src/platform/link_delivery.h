#pragma once
// Links handed from a second launch to the running launcher. They may carry a pairing secret, so
// they travel as a method call to one well-known name on the session bus, never as a broadcast
// that every client of the bus could read; and they are handed over only when that name's owner
// is the process that holds the instance lock.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform::link_delivery {

inline constexpr const char* objectPath = "/org/kestrova/Connect";
inline constexpr const char* interfaceName = "org.kestrova.Connect";
inline constexpr const char* methodName = "OpenURLs";

// The bus name of the launcher with this bundle identifier ("-" and leading digits, which bus
// names do not allow, become "_").
QString busName(const QString& bundleIdentifier);

// Owns the bus name (or waits in its queue while another connection holds it, and owns it once it
// is freed) and takes OpenURLs calls of this user's processes while it lives; the handler runs on
// the main thread after the call has been answered. A caller of another user gets an error reply.
// With no session bus nothing is ever received.
class Receiver {
  public:
    virtual ~Receiver() = default;
    // The name is this receiver's, or it waits in the name's queue.
    virtual bool ownsName() const = 0;
};
std::unique_ptr<Receiver> receive(const QString& busName,
                                  std::function<void(const QStringList& links)> handler);

// Calls OpenURLs on the connection that owns the bus name once that connection is the process
// `expectedOwner()` names (by its unique name, which no other connection can take), waiting
// up to `patience` milliseconds for the running launcher to take its name. True when the call was
// answered. Works before the application exists.
bool deliver(const QString& busName, const QStringList& links,
             const std::function<std::optional<qint64>()>& expectedOwner, int patience = 5000);

} // namespace platform::link_delivery
