#include "platform/ui/alert.h"

#include "platform/linux/ui/widgets.h"
#include "platform/overridable.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace platform::ui {
namespace {

constexpr double alertFontSize = 13;
constexpr int alertIconSize = 64;

// The first button confirms; the others decline, so the button box orders them as the platform
// orders a confirmation and its alternatives.
QMessageBox::ButtonRole roleOfButton(size_t index) {
    return index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
}

} // namespace

struct Alert::Impl {
    std::unique_ptr<QMessageBox> box = std::make_unique<QMessageBox>();
    std::vector<QPushButton*> buttons;
    QStringList titles;

    int answerOf(const QAbstractButton* clicked) const {
        for (size_t index = 0; index < buttons.size(); ++index) {
            if (buttons[index] == clicked)
                return firstButtonReturn + int(index);
        }
        // Dismissed without a button (only possible with several buttons): the last declines.
        return firstButtonReturn + int(buttons.size()) - 1;
    }
};

Alert::Alert() : impl_(std::make_unique<Impl>()) {
    impl_->box->setIcon(QMessageBox::NoIcon);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        impl_->box->setIconPixmap(icon.pixmap(alertIconSize, alertIconSize));
    impl_->box->setTextFormat(Qt::PlainText);
    // The message is the alert's heading; the informative text below it explains.
    impl_->box->setStyleSheet(u"QLabel#qt_msgbox_label { font-weight: bold; }"_qs);
    // The same faces as the window, so that every script of the alert's texts is drawn well.
    useSystemFont(impl_->box.get(), alertFontSize);
}

Alert::~Alert() = default;

void Alert::setTitle(const QString& title) {
    impl_->box->setWindowTitle(title);
}

QString Alert::title() const {
    return impl_->box->windowTitle();
}

bool Alert::showsIcon() const {
    return !impl_->box->iconPixmap().isNull();
}

void Alert::setMessageText(const QString& text) {
    impl_->box->setText(text);
}

void Alert::setInformativeText(const QString& text) {
    impl_->box->setInformativeText(text);
}

void Alert::addButton(const QString& title) {
    QPushButton* button = impl_->box->addButton(title, roleOfButton(impl_->buttons.size()));
    if (impl_->buttons.empty())
        impl_->box->setDefaultButton(button);
    impl_->buttons.push_back(button);
    impl_->titles.append(title);
}

QString Alert::messageText() const {
    return impl_->box->text();
}

QString Alert::informativeText() const {
    return impl_->box->informativeText();
}

QStringList Alert::buttonTitles() const {
    return impl_->titles;
}

View Alert::contentView() const {
    return View(nativeView(impl_->box.get()));
}

int Alert::runModal() {
    if (impl_->buttons.empty())
        addButton(QMessageBox::tr("OK"));
    impl_->box->setWindowModality(Qt::ApplicationModal);
    impl_->box->exec();
    return impl_->answerOf(impl_->box->clickedButton());
}

namespace {

class PersonAnswering : public AlertPresenter {
  public:
    int present(Alert& alert) override { return alert.runModal(); }
};

} // namespace

AlertPresenter& alertPresenter() {
    static PersonAnswering person;
    AlertPresenter* replacement = Overridable<AlertPresenter>::replacement();
    return replacement ? *replacement : person;
}

} // namespace platform::ui
