#pragma once
// Notices the desktop's tray: a status-notifier host on the session bus, or an X11 system tray
// (the manager of the _NET_SYSTEM_TRAY_S<screen> selection). Qt decides once per process which of
// the two its tray icons use, when the first one is made, and keeps "no tray on the bus" for good
// if none was there then; so the launcher makes its icon only once this has seen a tray. A tray
// that restarts later is Qt's own business again: its bus icon registers anew with a watcher that
// comes back, and its X11 icon docks with a new manager.

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QVariant>
#include <cstdint>
#include <functional>

namespace platform::ui {

class DesktopTray final : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    // Calls appeared once, as soon as a tray is there: at the next turn of the event loop when
    // there is one already.
    explicit DesktopTray(std::function<void()> appeared);
    ~DesktopTray() override;

  private slots:
    void askWatcher();

  private:
    void watchBus();
    void watchX11();
    bool x11TrayPresent() const;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void report();

    std::function<void()> appeared_;
    void* x11Connection_ = nullptr;
    uint32_t traySelection_ = 0;
    uint32_t managerAtom_ = 0;
};

// What others send, read by the two readers above (fuzz/tray_fuzzer.cpp feeds them):
// whether the arguments of the answer to Get(IsStatusNotifierHostRegistered) say true;
bool saysHostRegistered(const QList<QVariant>& answer);
// whether an X event of 32 bytes is a client message of the given type (a tray manager's
// announcement, when the type is the MANAGER atom).
bool isClientMessageOfType(const void* event, uint32_t type);

} // namespace platform::ui
