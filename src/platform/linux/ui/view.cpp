#include "platform/ui/view.h"

#include "platform/linux/ui/widgets.h"

#include <QRectF>
#include <QVariant>

namespace platform::ui {
namespace {

// The frame last given to a widget, kept so that frame() returns it exactly even though Qt
// places widgets on whole pixels.
const char* const framePropertyName = "kcFrame";

double parentHeight(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && !widget->isWindow() ? parent->height() : 0;
}

// Qt's geometry has its origin at the top-left of the parent.
QRect topLeftGeometry(const Frame& frame, double parentHeight) {
    const double top = parentHeight - frame.y - frame.height;
    return QRect(qRound(frame.x), qRound(top), qRound(frame.width), qRound(frame.height));
}

Frame bottomLeftFrame(const QRect& geometry, double parentHeight) {
    return {double(geometry.x()), parentHeight - geometry.y() - geometry.height(),
            double(geometry.width()), double(geometry.height())};
}

template <typename Widget> Widget* as(QWidget* widget) {
    return qobject_cast<Widget*>(widget);
}

} // namespace

// --- View

void View::setFrame(Frame frame) {
    const double height = parentHeight(widget_);
    widget_->setGeometry(topLeftGeometry(frame, height));
    widget_->setProperty(framePropertyName, QRectF(frame.x, frame.y, frame.width, frame.height));
}

Frame View::frame() const {
    const double height = parentHeight(widget_);
    const QVariant stored = widget_->property(framePropertyName);
    const QRectF rect = stored.toRectF();
    const Frame storedFrame{rect.x(), rect.y(), rect.width(), rect.height()};
    // The stored frame holds while the widget still stands where it put it.
    if (stored.isValid() && topLeftGeometry(storedFrame, height) == widget_->geometry())
        return storedFrame;
    return bottomLeftFrame(widget_->geometry(), height);
}

void View::setRightToLeft(bool rightToLeft) {
    widget_->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

bool View::isRightToLeft() const {
    return widget_->layoutDirection() == Qt::RightToLeft;
}

bool View::isTextField() const {
    const auto* label = as<QLabel>(widget_);
    // An image shown by a label (the image view, an alert's icon) is not a text field.
    return label && !as<ImageWidget>(widget_) && label->pixmap().isNull();
}

void View::setTextAlignedRight(bool right) {
    auto* label = as<QLabel>(widget_);
    if (!label || !isTextField())
        return;
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment horizontal = right ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignAbsolute | vertical);
}

bool View::isTextAlignedRight() const {
    const auto* label = as<QLabel>(widget_);
    return label && isTextField() && (label->alignment() & Qt::AlignRight);
}

QList<View> View::subviews() const {
    QList<View> views;
    for (QObject* child : widget_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Pop-up lists and other windows owned by a control are not part of the view tree.
        if (widget && !widget->isWindow())
            views.append(View(widget));
    }
    return views;
}

bool View::isEnabled() const {
    return widget_->isEnabled();
}

void View::setEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

// --- Label

void Label::setText(const QString& text) {
    as<QLabel>(widget_)->setText(text);
}

QString Label::text() const {
    return as<QLabel>(widget_)->text();
}

void Label::setFontSize(double pointSize) {
    useSystemFont(widget_, pointSize);
}

void Label::setTextColor(NamedColor color) {
    as<TextLabel>(widget_)->setNamedColor(color);
}

NamedColor Label::textColor() const {
    return as<TextLabel>(widget_)->namedColor();
}

void View::setAccessibilityLabel(const QString& label) {
    widget_->setAccessibleName(label);
}

QString View::accessibilityLabel() const {
    return widget_->accessibleName();
}

// Set only when it changes: each change is announced to a reader on the focused control.
void View::setAccessibilityDescription(const QString& description) {
    if (widget_->accessibleDescription() != description)
        widget_->setAccessibleDescription(description);
}

QString View::accessibilityDescription() const {
    return widget_->accessibleDescription();
}

void Label::setCenteredVertically(bool centered) {
    auto* label = as<QLabel>(widget_);
    const Qt::Alignment horizontal = label->alignment() & ~Qt::AlignVertical_Mask;
    label->setAlignment(horizontal | (centered ? Qt::AlignVCenter : Qt::AlignTop));
}

bool Label::isCenteredVertically() const {
    return as<QLabel>(widget_)->alignment() & Qt::AlignVCenter;
}

void Label::setLabelledControl(const View& control) {
    as<QLabel>(widget_)->setBuddy(control.widget());
}

// --- Button

void Button::setTitle(const QString& title) {
    as<QPushButton>(widget_)->setText(title);
}

QString Button::title() const {
    return as<QPushButton>(widget_)->text();
}

void Button::setAction(std::function<void()> action) {
    as<WrappingButton>(widget_)->setAction(std::move(action));
}

void Button::setReturnKeyEquivalent() {
    // Drawn as the default button, so that the user sees what Return does.
    as<QPushButton>(widget_)->setDefault(true);
    if (auto* window = as<WindowWidget>(widget_->window()))
        window->setReturnKeyButton(as<QPushButton>(widget_));
}

void Button::performClick() {
    as<QPushButton>(widget_)->click();
}

// --- PopUpButton

void PopUpButton::removeAllItems() {
    as<QComboBox>(widget_)->clear();
}

void PopUpButton::addItem(const QString& title, const QString& representedValue) {
    as<QComboBox>(widget_)->addItem(title, representedValue);
}

void PopUpButton::addSeparator() {
    auto* comboBox = as<QComboBox>(widget_);
    comboBox->insertSeparator(comboBox->count());
}

int PopUpButton::itemCount() const {
    return as<QComboBox>(widget_)->count();
}

QString PopUpButton::itemTitle(int index) const {
    return as<QComboBox>(widget_)->itemText(index);
}

std::optional<QString> PopUpButton::itemValue(int index) const {
    const QVariant value = as<QComboBox>(widget_)->itemData(index, Qt::UserRole);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void PopUpButton::selectItem(int index) {
    as<QComboBox>(widget_)->setCurrentIndex(index);
}

int PopUpButton::selectedIndex() const {
    return as<QComboBox>(widget_)->currentIndex();
}

std::optional<QString> PopUpButton::selectedValue() const {
    const int index = selectedIndex();
    if (index < 0)
        return std::nullopt;
    return itemValue(index);
}

void PopUpButton::setAccessibilityLabel(const QString& text) {
    widget_->setAccessibleName(text);
}

QString PopUpButton::accessibilityLabel() const {
    return widget_->accessibleName();
}

void PopUpButton::setAction(std::function<void()> action) {
    as<PopUpWidget>(widget_)->setAction(std::move(action));
}

// --- ImageView

bool ImageView::setImageFile(const QString& path) {
    return as<ImageWidget>(widget_)->load(path);
}

bool ImageView::hasImage() const {
    return as<ImageWidget>(widget_)->hasImage();
}

// --- ProgressIndicator

void ProgressIndicator::startAnimation() {
    widget_->show();
}

void ProgressIndicator::stopAnimation() {
    widget_->hide();
}

bool ProgressIndicator::isAnimating() const {
    return !widget_->isHidden();
}

} // namespace platform::ui
