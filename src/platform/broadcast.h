#pragma once
// The per-user broadcast: a notification with a name, an object string and string entries,
// carried as a signal on the user's session bus. The session bus admits only this user's own
// processes, so every sender it delivers is the user's.

#include <QList>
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

struct Notification {
    QString name;
    QString object;
    UserInfo userInfo;
};

// Posts at once, in order; with no session bus nothing is posted. Works before the application
// exists.
void post(const QList<Notification>& notifications);
inline void post(const QString& name, const QString& object, const UserInfo& userInfo) {
    post({Notification{name, object, userInfo}});
}

// Calls the handler, on the main thread, for each notification whose name and object match.
// Ends when the returned observer is destroyed; with no session bus nothing is ever received.
class Observer {
  public:
    virtual ~Observer() = default;
};
std::unique_ptr<Observer> observe(const QString& name, const QString& object,
                                  std::function<void(const UserInfo&)> handler);

} // namespace platform::broadcast
