#pragma once
// An entry in the desktop's tray (a StatusNotifierItem where the desktop offers one), so that a
// launcher whose window is closed can still be reached and quit.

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
    // Whether the desktop shows tray entries at all: its own answer, or that of an installed
    // Tray (an Overridable<StatusItem::Tray>, which stands in for a desktop with a tray).
    static bool isAvailable();
    struct Tray {
        bool available = false;
    };

    StatusItem(const QString& iconFile, Actions actions);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    void setToolTip(const QString& text);
    QString toolTip() const;
    void setMenuTitles(const QString& openTitle, const QString& quitTitle);
    QStringList menuTitles() const;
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
