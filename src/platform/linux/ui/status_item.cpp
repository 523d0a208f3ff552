/*
 * Shows a tray icon with a two-entry menu and routes clicks to the stored open and quit actions.
 * The entries start without text until setMenuTitles supplies it, and the icon stays hidden until
 * setVisible. The requested visibility is kept apart from the tray's own, so isVisible reports the
 * request even where no system tray exists.
 */
#include "platform/ui/status_item.h"
#include "platform/linux/ui/widgets.h"
#include "platform/overridable.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace platform::ui {

struct StatusItem::Impl {
    QSystemTrayIcon tray;
    QMenu menu;
    QAction* open = nullptr;
    QAction* quit = nullptr;
    Actions actions;
    bool visible = false;
};

bool StatusItem::isAvailable() {
    if (const Tray* replacement = Overridable<Tray>::replacement())
        return replacement->available;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

StatusItem::StatusItem(const QString& iconFile, Actions actions) : impl_(std::make_unique<Impl>()) {
    impl_->actions = std::move(actions);
    impl_->tray.setIcon(iconFromFile(iconFile));
    impl_->open = impl_->menu.addAction(QString());
    impl_->menu.addSeparator();
    impl_->quit = impl_->menu.addAction(QString());
    // The lambdas capture the heap address of Impl, which owns the signal senders as well, so the
    // pointer is valid whenever they fire.
    Impl* impl = impl_.get();
    QObject::connect(impl->open, &QAction::triggered, [impl] { impl->actions.open(); });
    QObject::connect(impl->quit, &QAction::triggered, [impl] { impl->actions.quit(); });
    QObject::connect(
        &impl->tray, &QSystemTrayIcon::activated, [impl](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                impl->actions.open();
        });
    // The tray does not take ownership of the menu; Impl holds both.
    impl_->tray.setContextMenu(&impl_->menu);
}

StatusItem::~StatusItem() {
    impl_->tray.hide();
}

void StatusItem::setToolTip(const QString& text) {
    if (impl_->tray.toolTip() != text)
        impl_->tray.setToolTip(text);
}

QString StatusItem::toolTip() const {
    return impl_->tray.toolTip();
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
    if (QSystemTrayIcon::isSystemTrayAvailable() && impl_->tray.isVisible() != visible)
        impl_->tray.setVisible(visible);
}

bool StatusItem::isVisible() const {
    return impl_->visible;
}

// Emits the tray's own signal, so a simulated click takes the same path as a real one, even while
// the icon is hidden.
void StatusItem::performClick() {
    emit impl_->tray.activated(QSystemTrayIcon::Trigger);
}

// Index 0 means open; any other value triggers quit.
void StatusItem::performMenuItem(int index) {
    (index == 0 ? impl_->open : impl_->quit)->trigger();
}

} // namespace platform::ui
