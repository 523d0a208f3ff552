#include "platform/linux/ui/widgets.h"

#include "platform/ui/text_metrics.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <memory>

namespace platform::ui {
namespace {

bool isDarkTheme(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor greenFor(const QPalette& palette) {
    // Text needs 4.5:1 against the window: a darker green on light backgrounds (4.9:1 on #efefef),
    // a lighter one on dark backgrounds (6.0:1 on #353535).
    return isDarkTheme(palette) ? QColor(0x3c, 0xcf, 0x5e) : QColor(0x15, 0x78, 0x2f);
}

QColor secondaryTextFor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor colorFor(NamedColor color) {
    const QPalette palette = QApplication::palette();
    switch (color) {
    case NamedColor::SystemGreen:
        return greenFor(palette);
    case NamedColor::SecondaryLabel:
        return secondaryTextFor(palette);
    case NamedColor::Label:
        break;
    }
    return palette.color(QPalette::WindowText);
}

bool isPlainReturn(const QKeyEvent* event) {
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return returnKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// --- TextLabel

TextLabel::TextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Absolute alignment: "left" stays left in a right-to-left layout instead of being mirrored.
    setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
    applyNamedColor();
}

void TextLabel::setNamedColor(NamedColor color) {
    // Every refresh sets the colours again; an unchanged one would only rebuild the palette.
    if (color == color_)
        return;
    color_ = color;
    applyNamedColor();
}

// A change of the desktop's palette reaches a label as a change of its own palette (the roles
// it inherits); its text colour is then worked out again from the new palette.
void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyNamedColor();
    QLabel::changeEvent(event);
}

void TextLabel::paintEvent(QPaintEvent* event) {
    const QString shown = laidOutText(text());
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // What QLabel draws for a plain text without a frame or margins, with the other form of it.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    const bool rightToLeft = text().isRightToLeft();
    const Qt::Alignment alignment =
        QStyle::visualAlignment(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, this->alignment());
    const int flags = int(alignment) | (wordWrap() ? Qt::TextWordWrap : 0) |
                      (rightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), shown,
                          foregroundRole());
}

void TextLabel::applyNamedColor() {
    const QColor wanted = colorFor(color_);
    // Setting the colour changes the palette again; an unchanged colour ends it there.
    if (palette().color(QPalette::WindowText) == wanted &&
        (palette().resolveMask() & (1ULL << QPalette::WindowText)))
        return;
    QPalette labelPalette = palette();
    labelPalette.setColor(QPalette::WindowText, wanted);
    setPalette(labelPalette);
}

// --- WrappingButton

WrappingButton::WrappingButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

void WrappingButton::keyPressEvent(QKeyEvent* event) {
    if (isPlainReturn(event) && isEnabled()) {
        // A held key presses once, as Space does: the key's repeats are taken and dropped.
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

QRect WrappingButton::titleRect() const {
    return rect().adjusted(titleInset, 0, -titleInset, 0);
}

// A title that wraps is drawn in the narrowest rectangle that keeps its number of lines, centred,
// so that its lines come out even. Worked out again only when the title, font or size change.
QRect WrappingButton::balancedTitleRect() {
    const QRect full = titleRect();
    const Balance wanted{text(), font(), full.width()};
    if (!(balance_ && balance_->text == wanted.text && balance_->font == wanted.font &&
          balance_->fullWidth == wanted.fullWidth)) {
        balance_ = wanted;
        balance_->width = int(std::ceil(balancedWidth(wanted.text, wanted.font, full.width())));
    }
    const int inset = (full.width() - balance_->width) / 2;
    return full.adjusted(inset, 0, -inset, 0);
}

void WrappingButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    painter.drawItemText(balancedTitleRect(), Qt::AlignCenter | Qt::TextWordWrap, option.palette,
                         isEnabled(), laidOutText(text()), QPalette::ButtonText);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// --- PopUpWidget

PopUpWidget::PopUpWidget(QWidget* parent) : QComboBox(parent) {
    installAccessibleWidgets();
    setEditable(false);
    // Only a choice the user makes runs the action, never a selection made by the program.
    connect(this, &QComboBox::activated, this, [this] {
        if (action_)
            action_();
    });
}

void PopUpWidget::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void PopUpWidget::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool opensList =
        key == Qt::Key_Space || key == Qt::Key_F4 ||
        ((key == Qt::Key_Down || key == Qt::Key_Up) && (event->modifiers() & Qt::AltModifier));
    const bool changesChoice = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                               key == Qt::Key_PageDown || key == Qt::Key_Home ||
                               key == Qt::Key_End ||
                               (!event->text().isEmpty() && event->text().front().isPrint());
    if (opensList) {
        showPopup();
        event->accept();
        return;
    }
    if (changesChoice) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// --- AnnouncementWidget

AnnouncementWidget::AnnouncementWidget(QWidget* parent) : QWidget(parent) {
    installAccessibleWidgets();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

// --- AccessiblePicker

AccessiblePicker::AccessiblePicker(PopUpWidget* picker)
    : QAccessibleWidget(picker, QAccessible::ComboBox) {}

QComboBox* AccessiblePicker::picker() const {
    return static_cast<QComboBox*>(widget());
}

// As Qt names a combo box on this system: by the choice it shows; its label names the control.
QString AccessiblePicker::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name || kind == QAccessible::Value)
        return picker()->currentText();
    return QAccessibleWidget::text(kind);
}

void* AccessiblePicker::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void AccessiblePicker::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
}

QString AccessiblePicker::text(int startOffset, int endOffset) const {
    return picker()->currentText().mid(startOffset, endOffset - startOffset);
}

int AccessiblePicker::characterCount() const {
    return int(picker()->currentText().size());
}

QRect AccessiblePicker::characterRect(int) const {
    return QRect();
}

int AccessiblePicker::offsetAtPoint(const QPoint&) const {
    return -1;
}

// --- Image files

namespace {

std::unique_ptr<QImageReader> readerFor(const QString& path) {
    const QString suffix = path.section(u'.', -1).toLower();
    auto reader = std::make_unique<QImageReader>(path, suffix.toLatin1());
    reader->setAutoDetectImageFormat(false);
    return reader;
}

} // namespace

QImage readImageFile(const QString& path, QSize scaledSize) {
    const auto reader = readerFor(path);
    if (scaledSize.isValid()) {
        // A format that cannot scale while decoding is scaled afterwards, smoothly.
        reader->setScaledSize(scaledSize);
        reader->setQuality(100);
    }
    QImage image = reader->read();
    if (scaledSize.isValid() && !image.isNull() && image.size() != scaledSize)
        image = image.scaled(scaledSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QIcon iconFromFile(const QString& path) {
    const QImage image = readImageFile(path);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// --- ImageWidget

ImageWidget::ImageWidget(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

bool ImageWidget::load(const QString& path) {
    path_ = path;
    const auto reader = readerFor(path);
    hasImage_ = reader->canRead();
    sourceSize_ = hasImage_ ? reader->size() : QSize();
    shownSize_ = QSize();
    showScaledImage();
    return hasImage_;
}

void ImageWidget::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showScaledImage();
}

void ImageWidget::showScaledImage() {
    if (!hasImage_ || size().isEmpty()) {
        clear();
        shownSize_ = QSize();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize target = sourceSize_.scaled(size() * ratio, Qt::KeepAspectRatio);
    // The picture shown already has this size: a move or a second resize event reads nothing.
    if (target == shownSize_ && ratio == shownRatio_)
        return;
    QPixmap scaled = QPixmap::fromImage(readImageFile(path_, target));
    scaled.setDevicePixelRatio(ratio);
    setPixmap(scaled);
    shownSize_ = target;
    shownRatio_ = ratio;
}

// --- WindowWidget

namespace {

// A plain widget is a "filler" to screen readers; the setup window is announced as a window,
// under its title, and the picker with the choice it shows.
QAccessibleInterface* accessibleWidget(const QString&, QObject* object) {
    if (auto* window = dynamic_cast<WindowWidget*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    if (auto* picker = dynamic_cast<PopUpWidget*>(object))
        return new AccessiblePicker(picker);
    if (auto* announcement = dynamic_cast<AnnouncementWidget*>(object))
        return new QAccessibleWidget(announcement, QAccessible::Notification);
    return nullptr;
}

} // namespace

void installAccessibleWidgets() {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleWidget);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

WindowWidget::WindowWidget()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint) {
    installAccessibleWidgets();
    // Closing only hides the window; the application decides on its own whether to quit.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
}

void WindowWidget::afterFirstFrame(std::function<void()> work) {
    // The longest a window on screen holds the work back, for a desktop that does not draw it.
    constexpr int firstFrameWaitMs = 1000;
    afterFirstFrame_ = std::move(work);
    QTimer::singleShot(isVisible() ? firstFrameWaitMs : 0, this, [this] { runAfterFirstFrame(); });
}

// The whole window is drawn in one pass, this widget first and its controls after it; the work
// follows once that pass has put the frame on screen.
void WindowWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (afterFirstFrame_)
        QTimer::singleShot(0, this, [this] { runAfterFirstFrame(); });
}

void WindowWidget::runAfterFirstFrame() {
    if (auto work = std::exchange(afterFirstFrame_, {}))
        work();
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    if (willClose_)
        willClose_();
    event->accept();
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
    // Reached when the focused control leaves Return alone, as a window's default button works.
    if (isPlainReturn(event) && returnKeyButton_ && returnKeyButton_->isEnabled()) {
        if (!event->isAutoRepeat())
            returnKeyButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace platform::ui
