// The tray entry as a desktop's tray reads it: an X server of the test's own, a session bus, and
// standing in for the panel a status-notifier watcher on the bus or an X11 system tray, each of
// which sees the launcher's entry come to it.

#include "cli/cli_support.h"
#include "support/private_bus.h"
#include "support/wait.h"
#include "support/x_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The panel's side of the tray: it takes the entries that register and tells whether a host shows
// them. Its properties are declared in its introspection, where Qt reads them.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  public:
    bool hostRegistered() const {
        ++hostAsked;
        return hostRegistered_;
    }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }
    // A panel whose host shows entries only from now on.
    void registerHost() {
        hostRegistered_ = true;
        emit StatusNotifierHostRegistered();
    }
    // Who registered, and the service or path they named.
    QList<std::pair<QString, QString>> registrations;
    mutable int hostAsked = 0;
    bool hostRegistered_ = true;
  signals:
    void StatusNotifierHostRegistered();
  public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
        registrations.append({message.service(), item});
        items_.append(item);
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& host) { (void)host; }

  private:
    QStringList items_;
};

// The panel's watcher on a connection of its own: ending it and starting another is what a
// panel's restart looks like on the bus.
class WatcherOnBus {
  public:
    explicit WatcherOnBus(const QString& address, bool hostRegistered = true)
        : name_(u"panel-%1"_qs.arg(reinterpret_cast<quintptr>(this))),
          connection_(QDBusConnection::connectToBus(address, name_)) {
        watcher.hostRegistered_ = hostRegistered;
        started_ = connection_.registerObject(u"/StatusNotifierWatcher"_qs, &watcher,
                                              QDBusConnection::ExportAllContents) &&
                   connection_.registerService(u"org.kde.StatusNotifierWatcher"_qs);
    }
    ~WatcherOnBus() {
        connection_.unregisterService(u"org.kde.StatusNotifierWatcher"_qs);
        QDBusConnection::disconnectFromBus(name_);
    }
    bool isStarted() const { return started_; }
    bool holdsAnEntry() const { return !watcher.registrations.isEmpty(); }
    StatusNotifierWatcher watcher;

  private:
    QString name_;
    QDBusConnection connection_;
    bool started_ = false;
};

// An X11 system tray of the test's own, on a connection of its own: it owns the tray selection of
// screen 0, announces itself to the root window as a tray manager does, and counts the icons that
// ask it to dock them.
class X11Tray {
  public:
    explicit X11Tray(const QString& display)
        : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(connection_, window_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announcement{};
        announcement.response_type = XCB_CLIENT_MESSAGE;
        announcement.format = 32;
        announcement.window = root;
        announcement.type = atom("MANAGER");
        announcement.data.data32[0] = XCB_CURRENT_TIME;
        announcement.data.data32[1] = selection;
        announcement.data.data32[2] = window_;
        xcb_send_event(connection_, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&announcement));
        xcb_flush(connection_);
    }
    // The tray is gone, as the server sees it, before the next one starts.
    ~X11Tray() {
        if (isStarted()) {
            xcb_destroy_window(connection_, window_);
            std::free(
                xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        }
        xcb_disconnect(connection_);
    }
    bool isStarted() const { return window_ != XCB_WINDOW_NONE; }
    // Whether an icon asked to be docked (SYSTEM_TRAY_REQUEST_DOCK, opcode 0) since the start.
    bool holdsAnEntry() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == opcode_ &&
                message->data.data32[1] == 0)
                docked_ = true;
            std::free(event);
        }
        return docked_;
    }

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    bool docked_ = false;
};

// A paired launcher started at login on an X server and a session bus of the test's own. It
// keeps its window closed: the tray entry stands for it.
class TraySession {
  public:
    TraySession() {
        if (!server.isReady() || !bus.isConnected())
            return;
        const QString home = cli.home.path();
        writeFile(home + u"/.kestrova-remote/device.json"_qs, R"({"device_id":"D-7"})");
        writeFile(home + u"/.kestrova-remote/permissions-native.json"_qs, "{}");
        writeFile(home + u"/.config/kestrova-connect/privacy.json"_qs,
                  R"({"screen_recording":true,"accessibility":true})");
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, bus.address());
        cli.environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        cli.environment.insert(u"DISPLAY"_qs, server.display());
        cli.environment.insert(u"XPC_SERVICE_NAME"_qs,
                               QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER));
        cli.environment.remove(u"XDG_CURRENT_DESKTOP"_qs);
        cli.environment.remove(u"XDG_DATA_HOME"_qs);
        cli.environment.remove(u"WAYLAND_DISPLAY"_qs);
    }
    static std::optional<QString> missingPart() {
        if (QStandardPaths::findExecutable(u"Xvfb"_qs).isEmpty())
            return u"Xvfb"_qs;
        if (QStandardPaths::findExecutable(u"dbus-daemon"_qs).isEmpty())
            return u"dbus-daemon"_qs;
        return std::nullopt;
    }
    bool isReady() const { return server.isReady() && bus.isConnected(); }
    void startLauncher() { launcher = std::make_unique<Launcher>(cli, installed.executable()); }
    // A launch at login puts the menu entry in place a moment after its start, from its event
    // loop: it has set up its tray entry by then.
    bool launcherIsUnderWay() const {
        return QFile::exists(cli.home.path() + u"/.local/share/applications/"_qs +
                             QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER) + u".desktop"_qs);
    }
    bool busHas(const QString& name) const {
        return bus.connection().interface()->isServiceRegistered(name).value();
    }

    XServer server;
    PrivateBus bus;
    CliEnvironment cli;
    Installation installed{cli};
    std::unique_ptr<Launcher> launcher;
};

TEST(Tray, TheEntryIsTitledWithTheApplicationsDisplayName) {
    if (const auto missing = TraySession::missingPart())
        GTEST_SKIP() << missing->toStdString() << " is not installed";
    TraySession session;
    ASSERT_TRUE(session.isReady());
    WatcherOnBus panel(session.bus.address());
    ASSERT_TRUE(panel.isStarted());
    session.startLauncher();
    ASSERT_TRUE(waitUntil([&] { return panel.holdsAnEntry(); }, busyMachineDeadline))
        << "the launcher's tray entry registered with the panel";

    const auto [sender, item] = panel.watcher.registrations.first();
    // The entry names its service, or its path on the registering connection.
    const bool namesPath = item.startsWith(u'/');
    QDBusMessage get = QDBusMessage::createMethodCall(
        namesPath ? sender : item, namesPath ? item : u"/StatusNotifierItem"_qs,
        u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    get << u"org.kde.StatusNotifierItem"_qs << u"Title"_qs;
    const QDBusMessage reply = session.bus.connection().call(get, QDBus::Block, 10000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant().toString(),
              u"Kestrova Connect"_qs);
}

// A launch at login comes before the panel, whose tray appears later and may restart: each time
// a tray is there, it holds the launcher's entry. The panel's tray is a status-notifier watcher on
// the bus, one whose host registers only after the launcher has asked for it (as when the watcher
// starts before the panel), or an X11 system tray.
enum class PanelTray { OnTheBus, OnTheBusBeforeItsHost, OnX11 };

class TrayComingLater : public ::testing::TestWithParam<PanelTray> {
  protected:
    // Starts the panel's tray; whether it holds the launcher's entry, awaited generously.
    bool trayHoldsTheEntry() {
        if (GetParam() != PanelTray::OnX11) {
            const bool hostLater = GetParam() == PanelTray::OnTheBusBeforeItsHost;
            watcher.emplace(session.bus.address(), !hostLater);
            if (!watcher->isStarted())
                return false;
            if (hostLater) {
                // The launcher asks the new watcher, or, with its entry made, registers anew.
                if (!waitUntil(
                        [&] { return watcher->watcher.hostAsked > 0 || watcher->holdsAnEntry(); },
                        busyMachineDeadline))
                    return false;
                watcher->watcher.registerHost();
            }
            return waitUntil([&] { return watcher->holdsAnEntry(); }, busyMachineDeadline);
        }
        x11Tray.emplace(session.server.display());
        return x11Tray->isStarted() &&
               waitUntil([&] { return x11Tray->holdsAnEntry(); }, busyMachineDeadline);
    }
    void endTray() {
        watcher.reset();
        x11Tray.reset();
    }

    TraySession session;
    std::optional<WatcherOnBus> watcher;
    std::optional<X11Tray> x11Tray;
};

TEST_P(TrayComingLater, HoldsTheEntryOfALauncherThatCameFirstAndAgainAfterARestart) {
    if (const auto missing = TraySession::missingPart())
        GTEST_SKIP() << missing->toStdString() << " is not installed";
    ASSERT_TRUE(session.isReady());
    session.startLauncher();
    ASSERT_TRUE(waitUntil([&] { return session.launcherIsUnderWay(); }, busyMachineDeadline));
    ASSERT_FALSE(session.busHas(u"org.kde.StatusNotifierWatcher"_qs));

    ASSERT_TRUE(trayHoldsTheEntry()) << "the tray that came after the launcher";
    endTray();
    ASSERT_TRUE(waitUntil([&] { return !session.busHas(u"org.kde.StatusNotifierWatcher"_qs); },
                          busyMachineDeadline));
    EXPECT_TRUE(trayHoldsTheEntry()) << "the tray of the restarted panel";
}

INSTANTIATE_TEST_SUITE_P(Trays, TrayComingLater,
                         ::testing::Values(PanelTray::OnTheBus, PanelTray::OnTheBusBeforeItsHost,
                                           PanelTray::OnX11),
                         [](const ::testing::TestParamInfo<PanelTray>& info) {
                             switch (info.param) {
                             case PanelTray::OnTheBus:
                                 return "StatusNotifierWatcher";
                             case PanelTray::OnTheBusBeforeItsHost:
                                 return "StatusNotifierWatcherBeforeItsHost";
                             default:
                                 return "X11SystemTray";
                             }
                         });

} // namespace

#include "tray_test.moc"
