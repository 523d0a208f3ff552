#include "platform/link_delivery.h"

#include "platform/dispatch.h"
#include "platform/linux/session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QThread>

// On Linux the links travel as an OpenURLs method call to the launcher's well-known name on the
// session bus, addressed to the unique name of the connection whose pid was checked, which no
// other connection can take.
namespace platform::link_delivery {
namespace {

constexpr const char* objectPath = "/org/kestrova/Connect";
constexpr const char* interfaceName = "org.kestrova.Connect";
constexpr const char* methodName = "OpenURLs";

class BusReceiver final : public QObject, public QDBusContext, public Receiver {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kestrova.Connect")
  public:
    BusReceiver(QString busName, std::function<void(const QStringList&)> handler)
        : busName_(std::move(busName)), handler_(std::move(handler)) {
        auto bus = session_bus::connection();
        if (!bus || !bus->registerObject(QString::fromLatin1(objectPath), this,
                                         QDBusConnection::ExportScriptableSlots))
            return;
        // A name held by another process at start becomes this launcher's once it is freed.
        owns_ = session_bus::queueForName(*bus, busName_) != session_bus::NameRequest::Refused;
        if (!owns_)
            bus->unregisterObject(QString::fromLatin1(objectPath));
    }
    ~BusReceiver() override {
        auto bus = session_bus::connection();
        if (!bus || !owns_)
            return;
        session_bus::releaseName(*bus, busName_);
        bus->unregisterObject(QString::fromLatin1(objectPath));
    }
    bool ownsName() const override { return owns_; }

  public slots:
    Q_SCRIPTABLE void OpenURLs(const QStringList& links) {
        if (!session_bus::isFromThisUser(connection(), message())) {
            sendErrorReply(QDBusError::AccessDenied, u"Links are taken from this user only"_qs);
            return;
        }
        // Answered at once: opening a link may hold a modal question for a long time.
        auto handler = handler_;
        dispatch::onMain([handler, links] { handler(links); });
    }

  private:
    QString busName_;
    std::function<void(const QStringList&)> handler_;
    bool owns_ = false;
};

std::optional<qint64> processOf(QDBusConnection& bus, const QString& connectionName) {
    const QDBusReply<uint> pid = bus.interface()->servicePid(connectionName);
    return pid.isValid() ? std::optional<qint64>(pid.value()) : std::nullopt;
}

// The unique name of the connection that owns the well-known name now. A unique name is never
// given to another connection, so a call to it cannot reach an owner that took the well-known
// name after the check.
std::optional<QString> currentOwner(QDBusConnection& bus, const QString& busName) {
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(busName);
    return owner.isValid() ? std::optional<QString>(owner.value()) : std::nullopt;
}

bool callOwner(QDBusConnection& bus, const QString& busName, const QStringList& links,
               const std::function<std::optional<qint64>()>& expectedOwner, int patience) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const std::optional<qint64> expected = expectedOwner();
        if (!expected)
            return false;
        const std::optional<QString> owner = currentOwner(bus, busName);
        if (owner && processOf(bus, *owner) == expected) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                *owner, QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                QString::fromLatin1(methodName));
            call << links;
            return bus.call(call, QDBus::Block, patience).type() == QDBusMessage::ReplyMessage;
        }
        if (waited.elapsed() >= patience)
            return false;
        QThread::msleep(50);
    }
}

} // namespace

QString busName(const QString& bundleIdentifier) {
    QStringList elements = bundleIdentifier.split(u'.');
    for (QString& element : elements) {
        element.replace(u'-', u'_');
        if (element.isEmpty() || element.front().isDigit())
            element.prepend(u'_');
    }
    return elements.join(u'.');
}

std::unique_ptr<Receiver> receive(const QString& busName,
                                  std::function<void(const QStringList& links)> handler) {
    return std::make_unique<BusReceiver>(busName, std::move(handler));
}

bool deliver(const QString& busName, const QStringList& links,
             const std::function<std::optional<qint64>()>& expectedOwner, int patience) {
    // The bus library wants an application object; a short-lived one serves a process that only
    // hands its links to the running launcher and exits.
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name0[] = "kestrova-connect";
        static char* argv[] = {name0, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    auto bus = session_bus::connection();
    return bus && callOwner(*bus, busName, links, expectedOwner, patience);
}

} // namespace platform::link_delivery

#include "link_delivery.moc"
