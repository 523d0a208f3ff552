/*
 * Carries notifications between processes as signals on the D-Bus session bus. post() sends each
 * one as a signal, and a SignalObserver subscribes to the same path, interface and member, then
 * filters by name and object itself. Both entry points register the user info type before it is
 * used as a D-Bus argument. Without a session bus, posting does nothing and an observer hears
 * nothing.
 */
#include "platform/broadcast.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <optional>

namespace platform::broadcast {
namespace {

void registerTypes() {
    // The static runs the registration once, however often this is called.
    static const QMetaType registered = qDBusRegisterMetaType<UserInfo>();
    (void)registered;
}

std::optional<QDBusConnection> sessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

void sendAndFlush(const QList<Notification>& notifications) {
    auto bus = sessionBus();
    if (!bus)
        return;
    for (const Notification& notification : notifications) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                         QString::fromLatin1(interfaceName),
                                                         QString::fromLatin1(memberName));
        // The order of these arguments yields the signature "ssa{ss}" that onPosted() insists on;
        // change the two together.
        signal << notification.name << notification.object
               << QVariant::fromValue(notification.userInfo);
        bus->send(signal);
    }
    // The sender exits right after posting: a round trip to the bus daemon makes sure the queued
    // signal has been written before it does.
    bus->call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs,
                                             u"/org/freedesktop/DBus"_qs,
                                             u"org.freedesktop.DBus.Peer"_qs, u"Ping"_qs),
              QDBus::Block, 2000);
}

class SignalObserver final : public QObject, public Observer {
    Q_OBJECT
  public:
    SignalObserver(QString name, QString object, std::function<void(const UserInfo&)> handler)
        : name_(std::move(name)), object_(std::move(object)), handler_(std::move(handler)) {
        if (auto bus = sessionBus()) {
            // The empty service name accepts any sender, since each posting process has its own
            // bus name. The slot is found by its text, so renaming it or changing its parameter
            // must be repeated here and in the destructor.
            bus->connect(QString(), QString::fromLatin1(objectPath),
                         QString::fromLatin1(interfaceName), QString::fromLatin1(memberName), this,
                         SLOT(onPosted(QDBusMessage)));
        }
    }

    ~SignalObserver() override {
        if (auto bus = sessionBus()) {
            // The arguments must repeat those of connect(), or the subscription is not found.
            bus->disconnect(QString(), QString::fromLatin1(objectPath),
                            QString::fromLatin1(interfaceName), QString::fromLatin1(memberName),
                            this, SLOT(onPosted(QDBusMessage)));
        }
    }

  private slots:
    void onPosted(const QDBusMessage& message) {
        // Only the documented shape is read; anything else on the bus is not ours.
        if (message.signature() != u"ssa{ss}")
            return;
        // The signature check above guarantees three arguments, so the at() calls stay in range.
        const QList<QVariant> arguments = message.arguments();
        if (arguments.at(0).toString() != name_ || arguments.at(1).toString() != object_)
            return;
        UserInfo userInfo;
        // The map arrives still marshalled, as a QDBusArgument, and is unpacked only once name and
        // object match.
        arguments.at(2).value<QDBusArgument>() >> userInfo;
        handler_(userInfo);
    }

  private:
    QString name_;
    QString object_;
    std::function<void(const UserInfo&)> handler_;
};

} // namespace

void post(const QList<Notification>& notifications) {
    registerTypes();
    // Qt allows one application object per process, so an existing one is used.
    if (QCoreApplication::instance()) {
        sendAndFlush(notifications);
        return;
    }
    // The bus library wants an application object; a short-lived one serves a process that only
    // hands a request to the running launcher and exits.
    int argc = 1;
    // QCoreApplication keeps referring to argc and argv, so they are declared first and outlive
    // it.
    char name0[] = "kestrova-connect";
    char* argv[] = {name0, nullptr};
    QCoreApplication application(argc, argv);
    sendAndFlush(notifications);
}

std::unique_ptr<Observer> observe(const QString& name, const QString& object,
                                  std::function<void(const UserInfo&)> handler) {
    registerTypes();
    return std::make_unique<SignalObserver>(name, object, std::move(handler));
}

} // namespace platform::broadcast

#include "broadcast.moc"
