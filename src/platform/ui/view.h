#pragma once
// Views of the setup window and of alerts, seen through small handles so that code outside
// platform/ never touches the toolkit. A handle does not own its widget: the window (or the
// alert) owns the widget tree.

#include "platform/ui/geometry.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace platform::ui {

// The toolkit's own object behind a handle. Only the platform's realization knows what it is and
// turns it back into its widget; to everything else it is a name for that widget.
struct NativeView;

enum class NamedColor { SystemGreen, Label, SecondaryLabel };

// A button draws its wrapped title this much inside each of its sides: the layout measures titles
// at the button's width less twice this.
inline constexpr int buttonTitleInset = 10;

class View {
  public:
    explicit View(NativeView* native = nullptr) : native_(native) {}
    virtual ~View() = default;

    // The frame in the parent's coordinates with a bottom-left origin.
    void setFrame(Frame frame);
    Frame frame() const;

    void setRightToLeft(bool rightToLeft);
    bool isRightToLeft() const;

    // Text fields (labels) carry a text alignment; other views have none.
    bool isTextField() const;
    void setTextAlignedRight(bool right);
    bool isTextAlignedRight() const;

    // The direct subviews in their order.
    QList<View> subviews() const;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // A hidden control takes no part in the window: it is neither drawn, nor reached by the
    // keyboard, nor told to a screen reader; its frame stays where the layout put it.
    bool isHidden() const;
    void setHidden(bool hidden);

    // What a screen reader calls a control that shows no text of its own (an image).
    void setAccessibilityLabel(const QString& label);
    QString accessibilityLabel() const;
    // What a screen reader says after the control's name and role, and says again when it changes
    // while the control has the focus.
    void setAccessibilityDescription(const QString& description);
    QString accessibilityDescription() const;

    NativeView* native() const { return native_; }

  private:
    NativeView* native_;
};

class Label : public View {
  public:
    using View::View;
    void setText(const QString& text);
    QString text() const;
    void setFontSize(double pointSize);
    void setTextColor(NamedColor color);
    NamedColor textColor() const;
    // This label names the control for screen readers, which read it before the control's value.
    void setLabelledControl(const View& control);
    // The text stands in the middle of the frame's height rather than at its top, level with
    // the control that shares its row.
    void setCenteredVertically(bool centered);
    bool isCenteredVertically() const;
};

class Button : public View {
  public:
    using View::View;
    void setTitle(const QString& title);
    QString title() const;
    void setAction(std::function<void()> action);
    // Return in the window presses this button while it is enabled.
    void setReturnKeyEquivalent();
    // Presses the button as a click would (does nothing while disabled).
    void performClick();
};

class PopUpButton : public View {
  public:
    using View::View;
    void removeAllItems();
    void addItem(const QString& title, const QString& representedValue);
    void addSeparator();
    int itemCount() const;
    QString itemTitle(int index) const;
    // None for a separator.
    std::optional<QString> itemValue(int index) const;
    void selectItem(int index);
    int selectedIndex() const;
    std::optional<QString> selectedValue() const;
    void setAccessibilityLabel(const QString& text);
    QString accessibilityLabel() const;
    // Called when the user picks an item.
    void setAction(std::function<void()> action);
};

class ImageView : public View {
  public:
    using View::View;
    // Shows the image file; false when it cannot be read.
    bool setImageFile(const QString& path);
    bool hasImage() const;
};

// An indicator of work under way whose length is unknown; hidden while it stands still.
class ProgressIndicator : public View {
  public:
    using View::View;
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;
};

} // namespace platform::ui
