#include "platform/ui/view.h"

#include "platform/linux/ui/widgets.h"

#include <QRectF>
#include <QVariant>

namespace platform::ui {
namespace {

// The frame last given to a widget, kept so that frame() returns it exactly even though Qt
// places widgets on whole pixels.
const char* const framePropertyName = "kcFrame";

// Zero for a window or a widget without a parent, even if the window has an owner: its position is
// not relative to that owner's height.
double parentHeight(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent && !widget->isWindow() ? parent->height() : 0;
}

// Qt's geometry has its origin at the top-left of the parent.
QRect topLeftGeometry(const Frame& frame, double parentHeight) {
    // In a parent 400 high, a frame with y 20 and height 30 gets top 400 - 20 - 30 = 350.
    const double top = parentHeight - frame.y - frame.height;
    // Position and size are rounded separately: x 10.4 and width 20.4 give 10 and 20, so the right
    // edge lands at 30 although the frame ends at 30.8.
    return QRect(qRound(frame.x), qRound(top), qRound(frame.width), qRound(frame.height));
}

Frame bottomLeftFrame(const QRect& geometry, double parentHeight) {
    return {double(geometry.x()), parentHeight - geometry.y() - geometry.height(),
            double(geometry.width()), double(geometry.height())};
}

// Null when the widget is of another class; isTextField and setReturnKeyEquivalent rely on this to
// tell widgets apart.
template <typename Widget> Widget* as(QWidget* widget) {
    return qobject_cast<Widget*>(widget);
}

} // namespace

// --- View

void View::setFrame(Frame frame) {
    // Uses the parent's height at this moment. If the parent is resized later the widget keeps its
    // top, so its distance from the bottom changes.
    const double height = parentHeight(widgetOf(*this));
    widgetOf(*this)->setGeometry(topLeftGeometry(frame, height));
    widgetOf(*this)->setProperty(framePropertyName,
                                 QRectF(frame.x, frame.y, frame.width, frame.height));
}

// With y 20.3 and height 30 in a parent 400 high, the top 349.7 is placed at 350. Reading the
// geometry back would give y 20; the stored frame gives 20.3.
Frame View::frame() const {
    const double height = parentHeight(widgetOf(*this));
    const QVariant stored = widgetOf(*this)->property(framePropertyName);
    const QRectF rect = stored.toRectF();
    const Frame storedFrame{rect.x(), rect.y(), rect.width(), rect.height()};
    // The stored frame holds while the widget still stands where it put it.
    if (stored.isValid() && topLeftGeometry(storedFrame, height) == widgetOf(*this)->geometry())
        return storedFrame;
    // Reached when no frame was set, or when the widget or its parent's height has changed since,
    // which makes the stored frame stale.
    return bottomLeftFrame(widgetOf(*this)->geometry(), height);
}

void View::setRightToLeft(bool rightToLeft) {
    widgetOf(*this)->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

bool View::isRightToLeft() const {
    return widgetOf(*this)->layoutDirection() == Qt::RightToLeft;
}

bool View::isTextField() const {
    const auto* label = as<QLabel>(widgetOf(*this));
    // An image shown by a label (the image view, an alert's icon) is not a text field.
    return label && !as<ImageWidget>(widgetOf(*this)) && label->pixmap().isNull();
}

void View::setTextAlignedRight(bool right) {
    auto* label = as<QLabel>(widgetOf(*this));
    if (!label || !isTextField())
        return;
    // setAlignment replaces the whole value, so the vertical part is carried over. AlignAbsolute
    // keeps right and left from being swapped in a right-to-left layout.
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment horizontal = right ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignAbsolute | vertical);
}

bool View::isTextAlignedRight() const {
    const auto* label = as<QLabel>(widgetOf(*this));
    return label && isTextField() && (label->alignment() & Qt::AlignRight);
}

QList<View> View::subviews() const {
    QList<View> views;
    // Direct children only; a caller that wants the whole tree must recurse.
    for (QObject* child : widgetOf(*this)->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Pop-up lists and other windows owned by a control are not part of the view tree.
        if (widget && !widget->isWindow())
            views.append(View(nativeView(widget)));
    }
    return views;
}

bool View::isEnabled() const {
    return widgetOf(*this)->isEnabled();
}

void View::setEnabled(bool enabled) {
    widgetOf(*this)->setEnabled(enabled);
}

// Hidden as asked, whether or not its window is shown yet.
bool View::isHidden() const {
    return widgetOf(*this)->isHidden();
}

void View::setHidden(bool hidden) {
    widgetOf(*this)->setHidden(hidden);
}

// --- Label

void Label::setText(const QString& text) {
    as<QLabel>(widgetOf(*this))->setText(text);
}

QString Label::text() const {
    return as<QLabel>(widgetOf(*this))->text();
}

void Label::setFontSize(double pointSize) {
    useSystemFont(widgetOf(*this), pointSize);
}

void Label::setTextColor(NamedColor color) {
    as<TextLabel>(widgetOf(*this))->setNamedColor(color);
}

NamedColor Label::textColor() const {
    return as<TextLabel>(widgetOf(*this))->namedColor();
}

void View::setAccessibilityLabel(const QString& label) {
    widgetOf(*this)->setAccessibleName(label);
}

QString View::accessibilityLabel() const {
    return widgetOf(*this)->accessibleName();
}

// Set only when it changes: each change is announced to a reader on the focused control.
void View::setAccessibilityDescription(const QString& description) {
    if (widgetOf(*this)->accessibleDescription() != description)
        widgetOf(*this)->setAccessibleDescription(description);
}

QString View::accessibilityDescription() const {
    return widgetOf(*this)->accessibleDescription();
}

void Label::setCenteredVertically(bool centered) {
    auto* label = as<QLabel>(widgetOf(*this));
    // Keeps the horizontal bits, AlignAbsolute among them, so this and setTextAlignedRight can be
    // called in either order.
    const Qt::Alignment horizontal = label->alignment() & ~Qt::AlignVertical_Mask;
    label->setAlignment(horizontal | (centered ? Qt::AlignVCenter : Qt::AlignTop));
}

bool Label::isCenteredVertically() const {
    return as<QLabel>(widgetOf(*this))->alignment() & Qt::AlignVCenter;
}

void Label::setLabelledControl(const View& control) {
    as<QLabel>(widgetOf(*this))->setBuddy(widgetOf(control));
}

// --- Button

void Button::setTitle(const QString& title) {
    as<QPushButton>(widgetOf(*this))->setText(title);
}

QString Button::title() const {
    return as<QPushButton>(widgetOf(*this))->text();
}

void Button::setAction(std::function<void()> action) {
    as<WrappingButton>(widgetOf(*this))->setAction(std::move(action));
}

void Button::setReturnKeyEquivalent() {
    // Drawn as the default button, so that the user sees what Return does.
    as<QPushButton>(widgetOf(*this))->setDefault(true);
    // Looks up the window the button is in now, so the button must already be placed there. A
    // later call for another button in that window takes over Return.
    if (auto* window = as<WindowWidget>(widgetOf(*this)->window()))
        window->setReturnKeyButton(as<QPushButton>(widgetOf(*this)));
}

void Button::performClick() {
    // Runs the action before returning, as a user's click would; a disabled button does nothing.
    as<QPushButton>(widgetOf(*this))->click();
}

// --- PopUpButton

void PopUpButton::removeAllItems() {
    as<QComboBox>(widgetOf(*this))->clear();
}

void PopUpButton::addItem(const QString& title, const QString& representedValue) {
    // The value goes into Qt::UserRole, where itemValue looks for it.
    as<QComboBox>(widgetOf(*this))->addItem(title, representedValue);
}

void PopUpButton::addSeparator() {
    auto* comboBox = as<QComboBox>(widgetOf(*this));
    // A separator takes up an index: after two items and a separator, the next item has index 3
    // and itemCount counts four.
    comboBox->insertSeparator(comboBox->count());
}

int PopUpButton::itemCount() const {
    return as<QComboBox>(widgetOf(*this))->count();
}

QString PopUpButton::itemTitle(int index) const {
    return as<QComboBox>(widgetOf(*this))->itemText(index);
}

std::optional<QString> PopUpButton::itemValue(int index) const {
    const QVariant value = as<QComboBox>(widgetOf(*this))->itemData(index, Qt::UserRole);
    // A separator or an index out of range has no value; an item added with an empty string still
    // has one, and returns it.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void PopUpButton::selectItem(int index) {
    // Does not run the action, which is tied to the user's choice alone.
    as<QComboBox>(widgetOf(*this))->setCurrentIndex(index);
}

int PopUpButton::selectedIndex() const {
    return as<QComboBox>(widgetOf(*this))->currentIndex();
}

std::optional<QString> PopUpButton::selectedValue() const {
    const int index = selectedIndex();
    // The index is -1 when nothing is selected, as in an empty list.
    if (index < 0)
        return std::nullopt;
    return itemValue(index);
}

void PopUpButton::setAccessibilityLabel(const QString& text) {
    widgetOf(*this)->setAccessibleName(text);
}

QString PopUpButton::accessibilityLabel() const {
    return widgetOf(*this)->accessibleName();
}

void PopUpButton::setAction(std::function<void()> action) {
    as<PopUpWidget>(widgetOf(*this))->setAction(std::move(action));
}

// --- ImageView

bool ImageView::setImageFile(const QString& path) {
    return as<ImageWidget>(widgetOf(*this))->load(path);
}

bool ImageView::hasImage() const {
    return as<ImageWidget>(widgetOf(*this))->hasImage();
}

// --- ProgressIndicator

void ProgressIndicator::startAnimation() {
    widgetOf(*this)->show();
}

void ProgressIndicator::stopAnimation() {
    widgetOf(*this)->hide();
}

bool ProgressIndicator::isAnimating() const {
    // Asks for the bar's own hidden flag rather than isVisible, which would be false for a started
    // bar while its window is not shown.
    return !widgetOf(*this)->isHidden();
}

} // namespace platform::ui
