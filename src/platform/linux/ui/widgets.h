#pragma once
// The Qt widgets behind the handles of view.h, window.h and alert.h. Only the Linux realization
// and its tests include this header: everything else sees the widgets through those handles.

#include "platform/ui/view.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include <QIcon>
#include <QImage>

namespace platform::ui {

// A handle names its widget: the widget is the native view, under its opaque name.
inline NativeView* nativeView(QWidget* widget) {
    return reinterpret_cast<NativeView*>(widget);
}
inline QWidget* widgetOf(const View& view) {
    return reinterpret_cast<QWidget*>(view.native());
}

// The lines of the text wrapped at word boundaries within the width, as a button draws them, as
// the reader sees them (without the joiners of laidOutText in text_metrics.h).
QStringList wrappedLines(const QString& text, const QFont& font, double width);

// The narrowest width, at most the given one, at which the text still takes as few lines, no
// line sticks out, and no word stands alone on a line where the words are enough to share them:
// wrapped there, its lines come out even. The full width when the text takes one line.
double balancedWidth(const QString& text, const QFont& font, double width);

// The picture in an image file of the format its name ends with (".png"). Qt would otherwise
// load every image plugin it has to ask each whether it knows the content, which costs more than
// drawing the first frame does.
QImage readImageFile(const QString& path, QSize scaledSize = QSize());
// An icon of that picture, decoded now.
QIcon iconFromFile(const QString& path);

// The language given to setTextLanguage (text_metrics.h); empty before the first layout.
QString textLanguage();

// The system font at a pixel size equal to the point size (one point is one logical pixel), with
// the faces that draw every script of the text language; see fonts.cpp.
QFont systemFont(double pointSize);
// Gives the widget the system font at the point size, again whenever the text language changes.
void useSystemFont(QWidget* widget, double pointSize);
// The same for a control of the setup window: its face is resolved with the window's first
// layout (setTextLanguage), at once when that has happened.
void useSystemFontOnceLaidOut(QWidget* widget, double pointSize);

// A multi-line label whose colour is a named colour, resolved again when the theme changes.
class TextLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TextLabel(QWidget* parent);
    void setNamedColor(NamedColor color);
    NamedColor namedColor() const { return color_; }

  protected:
    void changeEvent(QEvent* event) override;
    // Draws the text as it was measured (laidOutText in text_metrics.h); the label's own text,
    // which screen readers read, stays as it was given.
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyNamedColor();
    NamedColor color_ = NamedColor::Label;
};

// A native push button whose title wraps onto several lines. QPushButton draws its title on one
// line, so this one draws the bevel through the style and the title itself, word-wrapped and
// centred, inside the button less 10 pixels on each side: the width the layout measures with.
class WrappingButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr int titleInset = buttonTitleInset;

    explicit WrappingButton(QWidget* parent);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Return presses the focused button, as Space does; the window's default button takes
    // Return only where the focus is elsewhere.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRect titleRect() const;
    QRect balancedTitleRect();
    struct Balance {
        QString text;
        QFont font;
        int fullWidth = 0;
        int width = 0;
    };
    std::optional<Balance> balance_;
    std::function<void()> action_;
};

// A pop-up menu of items with represented values; its action runs when the user picks an item.
class PopUpWidget : public QComboBox {
    Q_OBJECT
  public:
    explicit PopUpWidget(QWidget* parent);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

  protected:
    // A closed picker does not change its choice under a passing wheel, an arrow key or typing:
    // each change of language re-lays the window out. The open list takes them as usual.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::function<void()> action_;
};

// The picker as screen readers read it: the choice it shows is its name, its value and its
// text, so that a reader speaks the current language after the picker's label. Qt's own combo
// box exposes no value a reader finds on this system.
class AccessiblePicker : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit AccessiblePicker(PopUpWidget* picker);
    QString text(QAccessible::Text kind) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The shown choice as read-only text, without selection or caret.
    void selection(int index, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return QString();
    }

  private:
    QComboBox* picker() const;
};

// A notification for screen readers, drawn nowhere: its name is the message, read when it
// appears.
class AnnouncementWidget : public QWidget {
    Q_OBJECT
  public:
    explicit AnnouncementWidget(QWidget* parent);
};

// The widgets' own accessible interfaces (the window, the picker, announcements), installed once.
void installAccessibleWidgets();

// An image scaled smoothly to the widget's size, keeping its aspect ratio.
class ImageWidget : public QLabel {
    Q_OBJECT
  public:
    explicit ImageWidget(QWidget* parent);
    bool load(const QString& path);
    bool hasImage() const { return hasImage_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showScaledImage();
    // Only the picture at the size shown is kept: the file is read again, scaled as it is
    // decoded, when the size or the pixel density changes.
    QString path_;
    bool hasImage_ = false;
    QSize sourceSize_;
    // The picture shown: its size in pixels and the pixel density it was made for.
    QSize shownSize_;
    qreal shownRatio_ = 0;
};

// The top-level widget of the setup window; its whole area is the content area.
class WindowWidget : public QWidget {
    Q_OBJECT
  public:
    WindowWidget();
    void setWillCloseHandler(std::function<void()> handler) { willClose_ = std::move(handler); }
    void setReturnKeyButton(QPushButton* button) { returnKeyButton_ = button; }
    void afterFirstFrame(std::function<void()> work);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void runAfterFirstFrame();
    std::function<void()> willClose_;
    std::function<void()> afterFirstFrame_;
    QPointer<QPushButton> returnKeyButton_;
};

} // namespace platform::ui
