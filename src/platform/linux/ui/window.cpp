#include "platform/ui/window.h"

#include "platform/linux/ui/widgets.h"

#include <QApplication>
#include <QProgressBar>
#include <QScreen>
#include <vector>

namespace platform::ui {

struct Window::Impl {
    std::unique_ptr<WindowWidget> widget = std::make_unique<WindowWidget>();
    // The handles given out for the controls; the widget tree owns the widgets themselves.
    std::vector<std::unique_ptr<View>> controls;
    double width = 0;
    double height = 0;
    // Made with the first announcement; the window owns it.
    AnnouncementWidget* announcer = nullptr;

    template <typename Handle> Handle* keep(QWidget* control) {
        auto handle = std::make_unique<Handle>(nativeView(control));
        Handle* result = handle.get();
        controls.push_back(std::move(handle));
        // Every control gets its frame from the layout; a size of its own, which showing would
        // measure from its text, would only load fonts for a window that may stay hidden.
        control->setAttribute(Qt::WA_Resized);
        control->show();
        return result;
    }
};

Window::Window(double contentWidth, double contentHeight, const QString& title)
    : impl_(std::make_unique<Impl>()) {
    setContentSize(contentWidth, contentHeight);
    setTitle(title);
}

Window::~Window() = default;

View Window::contentView() const {
    return View(nativeView(impl_->widget.get()));
}

void Window::setContentSize(double width, double height) {
    impl_->width = width;
    impl_->height = height;
    // A fixed size: the window cannot be resized, and its whole area is the content area.
    impl_->widget->setFixedSize(qRound(width), qRound(height));
}

double Window::contentWidth() const {
    return impl_->width;
}

double Window::contentHeight() const {
    return impl_->height;
}

void Window::setTitle(const QString& title) {
    impl_->widget->setWindowTitle(title);
}

QString Window::title() const {
    return impl_->widget->windowTitle();
}

Label* Window::addLabel(const QString& text, double pointSize) {
    auto* label = new TextLabel(impl_->widget.get());
    label->setText(text);
    useSystemFontOnceLaidOut(label, pointSize);
    return impl_->keep<Label>(label);
}

Button* Window::addButton(const QString& title, double pointSize) {
    auto* button = new WrappingButton(impl_->widget.get());
    button->setText(title);
    useSystemFontOnceLaidOut(button, pointSize);
    return impl_->keep<Button>(button);
}

PopUpButton* Window::addPopUpButton(double pointSize) {
    auto* popUp = new PopUpWidget(impl_->widget.get());
    useSystemFontOnceLaidOut(popUp, pointSize);
    return impl_->keep<PopUpButton>(popUp);
}

ImageView* Window::addImageView() {
    return impl_->keep<ImageView>(new ImageWidget(impl_->widget.get()));
}

ProgressIndicator* Window::addProgressIndicator() {
    auto* bar = new QProgressBar(impl_->widget.get());
    // No range: the bar shows work under way rather than a share of it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->hide();
    return impl_->keep<ProgressIndicator>(bar);
}

// Qt 6.4 has no announcement event, and the readers of this system do not speak its changes of
// a name or description; a notification that appears is read aloud where the focus stays.
void Window::announce(const QString& message) {
    if (!impl_->announcer) {
        impl_->announcer = new AnnouncementWidget(impl_->widget.get());
        impl_->announcer->setGeometry(0, 0, 0, 0);
    }
    impl_->announcer->hide();
    impl_->announcer->setAccessibleName(message);
    impl_->announcer->show();
}

QString Window::lastAnnouncement() const {
    return impl_->announcer ? impl_->announcer->accessibleName() : QString();
}

void Window::center() {
    QScreen* screen = impl_->widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect geometry = impl_->widget->geometry();
    geometry.moveCenter(screen->availableGeometry().center());
    impl_->widget->move(geometry.topLeft());
}

void Window::makeKeyAndOrderFront() {
    impl_->widget->show();
    impl_->widget->raise();
    impl_->widget->activateWindow();
}

void Window::afterFirstFrame(std::function<void()> work) {
    impl_->widget->afterFirstFrame(std::move(work));
}

void Window::orderOut() {
    impl_->widget->hide();
}

bool Window::isVisible() const {
    return impl_->widget->isVisible();
}

void Window::setWillCloseHandler(std::function<void()> handler) {
    impl_->widget->setWillCloseHandler(std::move(handler));
}

void Window::performClose() {
    impl_->widget->close();
}

void activateApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<WindowWidget*>(window) && window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

} // namespace platform::ui
