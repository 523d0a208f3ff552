#pragma once
// The per-user broadcast: a notification with a name, an object string and string entries,
// carried as a signal on the user's session bus. The session bus admits only this user's own
// processes, so every sender it delivers is the user's.

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform::broadcast {

inline constexpr const char* objectPath = "/org/kestrova/DistributedNotifications";
inline constexpr const char* interfaceName = "org.kestrova.DistributedNotifications";
inline constexpr const char* memberName = "Posted";

using UserInfo = QMap<QString, QString>;

// Posts at once; with no session bus nothing is posted. Works before the application exists.
void post(const QString& name, const QString& object, const UserInfo& userInfo);

// Calls the handler, on the main thread, for each notification whose name and object match.
// Ends when the returned observer is destroyed; with no session bus nothing is ever received.
class Observer {
  public:
    virtual ~Observer() = default;
};
std::unique_ptr<Observer> observe(const QString& name, const QString& object,
                                  std::function<void(const UserInfo&)> handler);

} // namespace platform::broadcast
