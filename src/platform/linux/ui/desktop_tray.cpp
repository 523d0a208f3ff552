#include "platform/linux/ui/desktop_tray.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace platform::ui {
namespace {

const QString watcherService = u"org.kde.StatusNotifierWatcher"_qs;
const QString watcherPath = u"/StatusNotifierWatcher"_qs;

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The screen that $DISPLAY names, whose tray selection counts (the one Qt's tray icon docks on).
int displayScreen() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    return screen;
}

} // namespace

bool saysHostRegistered(const QList<QVariant>& answer) {
    if (answer.size() != 1 || answer.first().metaType() != QMetaType::fromType<QDBusVariant>())
        return false;
    const QVariant value = answer.first().value<QDBusVariant>().variant();
    return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

bool isClientMessageOfType(const void* event, uint32_t type) {
    xcb_client_message_event_t message;
    static_assert(sizeof message == 32, "an X event is 32 bytes");
    std::memcpy(&message, event, sizeof message);
    // The top bit of the response type marks an event that a client sent.
    return (message.response_type & 0x7f) == XCB_CLIENT_MESSAGE && message.format == 32 &&
           message.type == type && type != XCB_ATOM_NONE;
}

DesktopTray::DesktopTray(std::function<void()> appeared) : appeared_(std::move(appeared)) {
    watchBus();
    watchX11();
    if (x11TrayPresent())
        QTimer::singleShot(0, this, [this] { report(); });
}

DesktopTray::~DesktopTray() {
    if (x11Connection_)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// A watcher that comes, or a host that registers with it later (a watcher may start before the
// panel that shows its entries), makes the launcher ask whether a host shows entries: the answer
// Qt goes by.
void DesktopTray::watchBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(watcherService, bus,
                                            QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &DesktopTray::askWatcher);
    bus.connect(watcherService, watcherPath, watcherService, u"StatusNotifierHostRegistered"_qs,
                this, SLOT(askWatcher()));
    askWatcher();
}

void DesktopTray::askWatcher() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    get << watcherService << u"IsStatusNotifierHostRegistered"_qs;
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (!call->isError() && saysHostRegistered(call->reply().arguments()))
            report();
    });
}

// Qt's X11 connection sees every tray manager announce itself to the root window (Qt asks for
// those events itself); the selection's owner then tells whether the tray is still there.
void DesktopTray::watchX11() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    auto* connection = x11->connection();
    x11Connection_ = connection;
    traySelection_ =
        internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen()));
    managerAtom_ = internAtom(connection, "MANAGER");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool DesktopTray::x11TrayPresent() const {
    if (!x11Connection_ || traySelection_ == XCB_ATOM_NONE)
        return false;
    auto* connection = static_cast<xcb_connection_t*>(x11Connection_);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, traySelection_), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

bool DesktopTray::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType == "xcb_generic_event_t" && isClientMessageOfType(message, managerAtom_) &&
        x11TrayPresent())
        report();
    return false;
}

void DesktopTray::report() {
    if (auto appeared = std::exchange(appeared_, nullptr))
        appeared();
}

} // namespace platform::ui
