#include "platform/desktop_activation.h"

#include "platform/dispatch.h"
#include "platform/linux/session_bus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

// On Linux the desktop starts the application over D-Bus (a desktop entry with
// DBusActivatable=true) and calls org.freedesktop.Application on the bus name that is the entry's
// id. The object owns that name, or waits in its queue until it is freed; ActivateAction does
// nothing. The bus holds a call that started the application until the application owns the name,
// but drops it when its sender has left by then: gtk-launch sends Activate without waiting for
// the answer and, for an id whose object path it cannot form (one with a hyphen), ends at once.
namespace platform::desktop_activation {
namespace {

// The object path of the application with this desktop-file id: "/" and the id with "." as "/"
// and "-" as "_".
QString objectPath(const QString& desktopId) {
    QString path = u'/' + desktopId;
    path.replace(u'.', u'/').replace(u'-', u'_');
    return path;
}

class ApplicationObject final : public QObject, public QDBusContext, public Service {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    ApplicationObject(const QString& desktopId, Handlers handlers, bool startedForRequest)
        : name_(desktopId), path_(objectPath(desktopId)), handlers_(std::move(handlers)) {
        auto bus = session_bus::connection();
        if (!bus || !bus->registerObject(path_, this, QDBusConnection::ExportScriptableSlots))
            return;
        const session_bus::NameRequest request = session_bus::queueForName(*bus, name_);
        serving_ = request != session_bus::NameRequest::Refused;
        if (!serving_) {
            bus->unregisterObject(path_);
            return;
        }
        // The calls the bus held for the name precede the answer that gave it, so they are
        // delivered before this wait ends.
        if (startedForRequest && request == session_bus::NameRequest::Owned)
            QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(lostRequestWait * 1000)),
                               this, [this] {
                                   if (!requested_)
                                       handlers_.activate();
                               });
    }
    ~ApplicationObject() override {
        auto bus = session_bus::connection();
        if (!bus || !serving_)
            return;
        session_bus::releaseName(*bus, name_);
        bus->unregisterObject(path_);
    }

  public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData) {
        (void)platformData;
        if (admitted())
            dispatch::onMain(handlers_.activate);
    }
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData) {
        (void)platformData;
        if (!admitted())
            return;
        auto open = handlers_.open;
        dispatch::onMain([open, uris] { open(uris); });
    }
    Q_SCRIPTABLE void ActivateAction(const QString& action, const QVariantList& parameter,
                                     const QVariantMap& platformData) {
        // The entry declares no actions.
        (void)action;
        (void)parameter;
        (void)platformData;
        admitted();
    }

  private:
    // Whether the caller is this user's; anyone else gets an error reply. A call whose sender
    // has left before it could be told (gtk-launch does not wait) is dropped, and the start it
    // caused still counts as the user's launch once the wait for a request is over.
    bool admitted() {
        const session_bus::Caller caller = session_bus::callerOf(connection(), message());
        if (caller != session_bus::Caller::Gone)
            requested_ = true;
        if (caller == session_bus::Caller::ThisUser)
            return true;
        sendErrorReply(QDBusError::AccessDenied, u"Served to this user only"_qs);
        return false;
    }

    QString name_;
    QString path_;
    Handlers handlers_;
    bool serving_ = false;
    // A call whose sender could be told, even one refused: the start was for that call.
    bool requested_ = false;
};

} // namespace

std::unique_ptr<Service> serve(const QString& desktopId, Handlers handlers,
                               bool startedForRequest) {
    return std::make_unique<ApplicationObject>(desktopId, std::move(handlers), startedForRequest);
}

// dbus-daemon rereads its service folders by itself when asked for a name it does not know, but
// other buses (dbus-broker) only when told.
void announceServiceFiles() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // No reply is awaited: the bus reads its folders in its own time, long before a user clicks.
    bus.send(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
                                            u"org.freedesktop.DBus"_qs, u"ReloadConfig"_qs));
}

} // namespace platform::desktop_activation

#include "desktop_activation.moc"
