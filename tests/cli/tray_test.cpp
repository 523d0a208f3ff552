// The tray entry as a desktop's tray reads it: an X server of the test's own, a session bus with a
// status-notifier watcher standing in for the panel, and the launcher's entry read over the bus.

#include "cli/cli_support.h"
#include "support/private_bus.h"
#include "support/wait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The panel's side of the tray: it takes the entries that register and tells that a host shows
// them.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }
    // Who registered, and the service or path they named.
    QList<std::pair<QString, QString>> registrations;
  public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
        registrations.append({message.service(), item});
        items_.append(item);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& host) { (void)host; }

  private:
    QStringList items_;
};

// Xvfb on a display of this process's own.
class XServer {
  public:
    XServer() : display_(u":"_qs + QString::number(180 + ::getpid() % 700)) {
        server_.start(u"Xvfb"_qs, {display_, u"-nolisten"_qs, u"tcp"_qs, u"-screen"_qs, u"0"_qs,
                                   u"800x600x24"_qs});
        ready_ = server_.waitForStarted(5000) &&
                 waitUntil([&] { return QFile::exists(u"/tmp/.X11-unix/X"_qs + display_.mid(1)); },
                           busyMachineDeadline);
    }
    ~XServer() {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    bool isReady() const { return ready_; }
    QString display() const { return display_; }

  private:
    QString display_;
    QProcess server_;
    bool ready_ = false;
};

TEST(Tray, TheEntryIsTitledWithTheApplicationsDisplayName) {
    if (QStandardPaths::findExecutable(u"Xvfb"_qs).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const XServer server;
    ASSERT_TRUE(server.isReady());
    const PrivateBus bus;
    if (!bus.isConnected())
        GTEST_SKIP() << "needs dbus-daemon";
    StatusNotifierWatcher watcher;
    QDBusConnection connection = bus.connection();
    ASSERT_TRUE(connection.registerObject(u"/StatusNotifierWatcher"_qs, &watcher,
                                          QDBusConnection::ExportAllContents));
    ASSERT_TRUE(connection.registerService(u"org.kde.StatusNotifierWatcher"_qs));

    // A paired launcher started at login keeps its window closed: the tray entry stands for it.
    CliEnvironment cli;
    const QString home = cli.home.path();
    writeFile(home + u"/.kestrova-remote/device.json"_qs, R"({"device_id":"D-7"})");
    writeFile(home + u"/.kestrova-remote/permissions-native.json"_qs, "{}");
    writeFile(home + u"/.config/kestrova-connect/privacy.json"_qs,
              R"({"screen_recording":true,"accessibility":true})");
    cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, bus.address());
    cli.environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    cli.environment.insert(u"DISPLAY"_qs, server.display());
    cli.environment.insert(u"XPC_SERVICE_NAME"_qs, QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER));
    cli.environment.remove(u"XDG_CURRENT_DESKTOP"_qs);
    cli.environment.remove(u"WAYLAND_DISPLAY"_qs);
    const Installation installed(cli);
    Launcher launcher(cli, installed.executable());
    ASSERT_TRUE(waitUntil([&] { return !watcher.registrations.isEmpty(); }, busyMachineDeadline))
        << "the launcher's tray entry registered with the panel";

    const auto [sender, item] = watcher.registrations.first();
    // The entry names its service, or its path on the registering connection.
    const bool namesPath = item.startsWith(u'/');
    QDBusMessage get = QDBusMessage::createMethodCall(
        namesPath ? sender : item, namesPath ? item : u"/StatusNotifierItem"_qs,
        u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    get << u"org.kde.StatusNotifierItem"_qs << u"Title"_qs;
    const QDBusMessage reply = connection.call(get, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant().toString(),
              u"Kestrova Connect"_qs);
}

} // namespace

#include "tray_test.moc"
