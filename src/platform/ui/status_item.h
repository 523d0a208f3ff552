#pragma once
// An entry in the desktop's tray, so that a launcher whose window is closed can still be reached
// and quit. A launcher started at login may come before the desktop's tray, and a tray may
// restart: the entry shows whenever the desktop has a tray, as soon as it has one.

#include <QString>
#include <functional>
#include <memory>

namespace platform::ui {

class StatusItem {
  public:
    struct Actions {
        std::function<void()> open; // a click on the entry, or its first menu item
        std::function<void()> quit; // the menu's last item
    };
    StatusItem(const QString& iconFile, Actions actions);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    void setToolTip(const QString& text);
    QString toolTip() const;
    void setMenuTitles(const QString& openTitle, const QString& quitTitle);
    QStringList menuTitles() const;
    // Whether the launcher wants the entry shown; the desktop shows it while it has a tray.
    void setVisible(bool visible);
    bool isVisible() const;

    // What a click or a menu choice does (tests).
    void performClick();
    void performMenuItem(int index);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::ui
