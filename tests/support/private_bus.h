#pragma once
// A session bus of the test's own, so that hand-offs of tests running side by side never meet.

#include "support/wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

class PrivateBus {
  public:
    // The daemon's environment decides where it looks for activatable services
    // ($XDG_DATA_HOME/dbus-1/services) and what the services it starts inherit; a configuration
    // file of the test's own replaces the session bus's.
    explicit PrivateBus(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& configFile = QString()) {
        daemon_.setProcessEnvironment(environment);
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {configFile.isEmpty() ? QStringLiteral("--session")
                                            : QStringLiteral("--config-file=") + configFile,
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(busyMachineDeadline) || !daemon_.waitForReadyRead(busyMachineDeadline))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        connection_ = QDBusConnection::connectToBus(address_, name());
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(name());
        daemon_.kill();
        daemon_.waitForFinished();
    }
    bool isConnected() const { return !address_.isEmpty() && connection().isConnected(); }
    QString address() const { return address_; }
    QDBusConnection connection() const { return QDBusConnection(name()); }
    // The services this bus starts find it in their environment, as a desktop session's do.
    void shareAddressWithServices() const {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage update = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        update << QVariant::fromValue(
            QMap<QString, QString>{{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_}});
        connection().call(update);
    }

  private:
    QString name() const {
        return QStringLiteral("test-bus-%1").arg(reinterpret_cast<quintptr>(this));
    }
    QProcess daemon_;
    QString address_;
    std::optional<QDBusConnection> connection_;
};
