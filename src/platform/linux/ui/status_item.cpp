#include "platform/ui/status_item.h"
#include "platform/linux/ui/desktop_tray.h"
#include "platform/linux/ui/widgets.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace platform::ui {

struct StatusItem::Impl {
    Actions actions;
    QIcon icon;
    QString toolTip;
    QMenu menu;
    QAction* open = nullptr;
    QAction* quit = nullptr;
    bool visible = false;
    // Made once the desktop has a tray (see DesktopTray), and kept: Qt follows the tray's
    // restarts itself.
    std::unique_ptr<QSystemTrayIcon> tray;
    DesktopTray* desktopTray = nullptr;

    void activated(QSystemTrayIcon::ActivationReason reason) const {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            actions.open();
    }

    void makeTrayIcon() {
        std::exchange(desktopTray, nullptr)->deleteLater();
        tray = std::make_unique<QSystemTrayIcon>(icon);
        tray->setToolTip(toolTip);
        tray->setContextMenu(&menu);
        QObject::connect(tray.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
        tray->setVisible(visible);
    }
};

StatusItem::StatusItem(const QString& iconFile, Actions actions) : impl_(std::make_unique<Impl>()) {
    impl_->actions = std::move(actions);
    impl_->icon = iconFromFile(iconFile);
    impl_->open = impl_->menu.addAction(QString());
    impl_->menu.addSeparator();
    impl_->quit = impl_->menu.addAction(QString());
    Impl* impl = impl_.get();
    QObject::connect(impl->open, &QAction::triggered, [impl] { impl->actions.open(); });
    QObject::connect(impl->quit, &QAction::triggered, [impl] { impl->actions.quit(); });
    impl_->desktopTray = new DesktopTray([impl] { impl->makeTrayIcon(); });
}

StatusItem::~StatusItem() {
    delete impl_->desktopTray;
    if (impl_->tray)
        impl_->tray->hide();
}

void StatusItem::setToolTip(const QString& text) {
    if (impl_->toolTip == text)
        return;
    impl_->toolTip = text;
    if (impl_->tray)
        impl_->tray->setToolTip(text);
}

QString StatusItem::toolTip() const {
    return impl_->toolTip;
}

void StatusItem::setMenuTitles(const QString& openTitle, const QString& quitTitle) {
    impl_->open->setText(openTitle);
    impl_->quit->setText(quitTitle);
}

QStringList StatusItem::menuTitles() const {
    return {impl_->open->text(), impl_->quit->text()};
}

void StatusItem::setVisible(bool visible) {
    impl_->visible = visible;
    if (impl_->tray && impl_->tray->isVisible() != visible)
        impl_->tray->setVisible(visible);
}

bool StatusItem::isVisible() const {
    return impl_->visible;
}

void StatusItem::performClick() {
    impl_->activated(QSystemTrayIcon::Trigger);
}

// Index 0 means open; any other value triggers quit.
void StatusItem::performMenuItem(int index) {
    (index == 0 ? impl_->open : impl_->quit)->trigger();
}

} // namespace platform::ui
