#pragma once
// Links handed from a second launch to the running launcher. They may carry a pairing secret, so
// they go to the one process that holds the instance lock, as a private request that no other
// process can read, never as a broadcast.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform::link_delivery {

// Where the launcher with this bundle identifier takes links (on Linux its name on the session
// bus: "-" and leading digits, which bus names do not allow, become "_").
QString busName(const QString& bundleIdentifier);

// Takes the name (or waits while another process holds it, and takes it once it is freed) and
// the links that processes of this user send to it while it lives; the handler runs on the main
// thread after the sender has been answered. Requests of other users are refused. Where there is
// no way to receive, nothing is ever received.
class Receiver {
  public:
    virtual ~Receiver() = default;
    // The name is this receiver's, or it waits for it.
    virtual bool ownsName() const = 0;
};
std::unique_ptr<Receiver> receive(const QString& busName,
                                  std::function<void(const QStringList& links)> handler);

// Sends the links to the process that holds the name once that process is the one
// `expectedOwner()` names, waiting up to `patience` milliseconds for the running launcher to take
// its name. True when the links were taken. Works before the application exists.
bool deliver(const QString& busName, const QStringList& links,
             const std::function<std::optional<qint64>()>& expectedOwner, int patience = 5000);

} // namespace platform::link_delivery
