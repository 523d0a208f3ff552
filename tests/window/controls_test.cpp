// The window's controls seen through their handles: frames with a bottom-left origin, kinds,
// colours, the pop-up's items and actions.

#include "platform/linux/ui/widgets.h"
#include "platform/ui/text_metrics.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using platform::ui::Frame;

// One rectangle in both systems: `frame` measures y upwards from the bottom of the content,
// `geometry` is Qt's, with y downwards from the top.
struct FrameCase {
    Frame frame;
    QRect geometry;
};

TEST(Controls, FramesWithABottomLeftOriginBecomeTopLeftGeometry) {
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::Label* label = window.addLabel(u"x"_qs, 13);
    // The top-left y is the content height minus the frame's y and its height. For the second case
    // that is 600 - 32 - 44 = 524, for the third 600 - 508 - 60 = 32. The last case fills the
    // window and is the same in both systems.
    const QList<FrameCase> cases = {
        {{0, 0, 100, 50}, QRect(0, 550, 100, 50)},
        {{32, 32, 736, 44}, QRect(32, 524, 736, 44)},
        {{708, 508, 60, 60}, QRect(708, 32, 60, 60)},
        {{0, 0, 800, 600}, QRect(0, 0, 800, 600)},
    };
    for (const FrameCase& test : cases) {
        label->setFrame(test.frame);
        EXPECT_EQ(widgetOf(*label)->geometry(), test.geometry);
        // Reading the frame back must give the bottom-left values again, not the converted ones.
        EXPECT_EQ(label->frame(), test.frame);
    }
}

TEST(Controls, FramesFollowTheContentHeightSetBeforeThem) {
    platform::ui::Window window(800, 680, u"test"_qs);
    platform::ui::Button* button = window.addButton(u"x"_qs, 14);
    // The height has to change before the frame is set, since the conversion uses the current one:
    // 574 - 32 - 50 = 492. With the initial 680 the button would land at 598, below the visible
    // content.
    window.setContentSize(800, 574);
    button->setFrame({394, 32, 374, 50});
    EXPECT_EQ(widgetOf(*button)->geometry(), QRect(394, 492, 374, 50));
    EXPECT_EQ(widgetOf(window.contentView())->size(), QSize(800, 574));
}

TEST(Controls, AFractionalFrameIsKeptWhileTheWidgetStandsOnWholePixels) {
    platform::ui::Window window(800, 575, u"test"_qs);
    platform::ui::ImageView* icon = window.addImageView();
    const Frame frame{32, 482.5, 60, 60};
    icon->setFrame(frame);
    EXPECT_EQ(icon->frame(), frame);
    const QRect geometry = widgetOf(*icon)->geometry();
    EXPECT_EQ(geometry.size(), QSize(60, 60));
    // The exact top is 575 - 482.5 - 60 = 32.5, which no whole pixel can hold. The tolerance of
    // 0.5 accepts 32 as well as 33, so the test does not depend on the direction of rounding.
    EXPECT_NEAR(geometry.y(), 575 - 482.5 - 60, 0.5);
}

TEST(Controls, OnlyLabelsAreTextFields) {
    platform::ui::Window window(800, 600, u"test"_qs);
    EXPECT_TRUE(window.addLabel(u"label"_qs, 13)->isTextField());
    EXPECT_FALSE(window.addButton(u"a long title that wraps"_qs, 14)->isTextField());
    EXPECT_FALSE(window.addPopUpButton(14)->isTextField());
    EXPECT_FALSE(window.addImageView()->isTextField());
    EXPECT_FALSE(window.contentView().isTextField());
    platform::ui::ImageView* icon = window.addImageView();
    // A file that cannot be loaded is reported by the return value and leaves the view without an
    // image, but the view stays in the window and is counted below.
    EXPECT_FALSE(icon->setImageFile(u"/nonexistent/AppIcon.png"_qs));
    EXPECT_FALSE(icon->hasImage());
    EXPECT_FALSE(icon->isTextField());
    // Their parts are drawn, not made of further views.
    EXPECT_EQ(window.contentView().subviews().size(), 5);
}

TEST(Controls, AlignmentStaysAbsoluteInARightToLeftView) {
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::Label* label = window.addLabel(u"x"_qs, 13);
    // Both directions are combined with both alignments, so the side that was set must come back
    // unchanged even where it is opposite to the writing direction.
    for (const bool rightToLeft : {true, false}) {
        label->setRightToLeft(rightToLeft);
        for (const bool right : {true, false}) {
            label->setTextAlignedRight(right);
            EXPECT_EQ(label->isTextAlignedRight(), right);
            const Qt::Alignment alignment = static_cast<QLabel*>(widgetOf(*label))->alignment();
            // Without AlignAbsolute, Qt would mirror left into right in a right-to-left view.
            EXPECT_TRUE(alignment & Qt::AlignAbsolute);
        }
    }
}

TEST(Controls, NamedColoursReachTheLabelsText) {
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::Label* label = window.addLabel(u"x"_qs, 16);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    const QColor windowColor = QApplication::palette().color(QPalette::Window);
    label->setTextColor(platform::ui::NamedColor::SystemGreen);
    const QColor green = widgetOf(*label)->palette().color(QPalette::WindowText);
    // The green channel has to lead red and blue by more than 60 of 255, which allows different
    // shades for light and dark palettes while still requiring a clear green.
    EXPECT_GT(green.green(), green.red() + 60);
    EXPECT_GT(green.green(), green.blue() + 60);
    // Text and window must lie on opposite sides of the middle lightness, so a light window needs
    // a dark green and a dark window a light one.
    EXPECT_NE(green.lightness() < 128, windowColor.lightness() < 128) << "green reads on window";
    label->setTextColor(platform::ui::NamedColor::SecondaryLabel);
    const QColor secondary = widgetOf(*label)->palette().color(QPalette::WindowText);
    // `rgb()` leaves the alpha out, so this compares only the colour channels: the secondary
    // colour is the normal text colour made translucent. The two checks below bound its alpha
    // between 100 and 200.
    EXPECT_EQ(secondary.rgb(), text.rgb());
    EXPECT_LT(secondary.alpha(), 200);
    EXPECT_GT(secondary.alpha(), 100);
    label->setTextColor(platform::ui::NamedColor::Label);
    // This comparison includes the alpha, so going back to the normal label colour must also
    // remove the translucency.
    EXPECT_EQ(widgetOf(*label)->palette().color(QPalette::WindowText), text);
    EXPECT_EQ(label->textColor(), platform::ui::NamedColor::Label);
}

TEST(Controls, PopUpValuesSeparatorAndSelection) {
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::PopUpButton* popUp = window.addPopUpButton(14);
    // An empty pop-up has no selection: the index is -1 and there is no value, the same state that
    // `removeAllItems` has to restore at the end.
    EXPECT_EQ(popUp->selectedIndex(), -1);
    EXPECT_EQ(popUp->selectedValue(), std::nullopt);
    popUp->addItem(u"Follow"_qs, u"system"_qs);
    popUp->addSeparator();
    popUp->addItem(u"Deutsch"_qs, u"de"_qs);
    ASSERT_EQ(popUp->itemCount(), 3);
    // The separator takes an index of its own, which puts Deutsch at 2 rather than 1. It can be
    // selected by the program but carries no value, so callers have to handle a valid index with
    // nullopt.
    const QList<QPair<int, std::optional<QString>>> selections = {
        {2, u"de"_qs}, {1, std::nullopt}, {0, u"system"_qs}};
    for (const auto& [index, value] : selections) {
        popUp->selectItem(index);
        EXPECT_EQ(popUp->selectedIndex(), index);
        EXPECT_EQ(popUp->selectedValue(), value) << index;
    }
    popUp->removeAllItems();
    EXPECT_EQ(popUp->itemCount(), 0);
    EXPECT_EQ(popUp->selectedValue(), std::nullopt);
}

TEST(Controls, PopUpActionRunsOnTheUsersChoiceOnly) {
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::PopUpButton* popUp = window.addPopUpButton(14);
    int actions = 0;
    popUp->setAction([&] { ++actions; });
    popUp->addItem(u"English"_qs, u"en"_qs);
    popUp->addItem(u"Deutsch"_qs, u"de"_qs);
    // The program rebuilds and reselects the items while it handles the choice itself; running
    // the action then would start the handling over and over.
    popUp->selectItem(1);
    popUp->removeAllItems();
    EXPECT_EQ(actions, 0);
    // The items are added again after the removal, which leaves the first one current. The single
    // step down below therefore ends on Deutsch.
    popUp->addItem(u"English"_qs, u"en"_qs);
    popUp->addItem(u"Deutsch"_qs, u"de"_qs);
    // The user's choice: the list opened, the next item, Return.
    auto* comboBox = static_cast<QComboBox*>(widgetOf(*popUp));
    comboBox->setFocus();
    // Space opens the list of a focused combo box. The assertion after it matters because the next
    // keys are meant for the open list and would prove nothing if it were closed.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_qs);
    QApplication::sendEvent(comboBox, &space);
    ASSERT_TRUE(comboBox->view()->isVisible());
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The keys go to the list's view, not to the combo box: Down moves the highlight and
        // Return accepts it. Only the acceptance may count as an action, so two key presses give
        // one action.
        QApplication::sendEvent(comboBox->view(), &press);
    }
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(popUp->selectedValue(), u"de"_qs);
}

TEST(Controls, ButtonsActOnlyWhileEnabled) {
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::Button* button = window.addButton(u"x"_qs, 14);
    int presses = 0;
    button->setAction([&] { ++presses; });
    // The third pass shows that disabling is not final: the action set once before the loop works
    // again after the button is re-enabled.
    for (const bool enabled : {true, false, true}) {
        button->setEnabled(enabled);
        // Each pass compares with the count just before its own click, so a press that wrongly got
        // through while disabled is reported in that pass and not in the next.
        const int before = presses;
        button->performClick();
        EXPECT_EQ(presses - before, enabled ? 1 : 0);
    }
}

TEST(Controls, ClosingCallsTheHandlerAndKeepsTheWindow) {
    platform::ui::Window window(800, 600, u"test"_qs);
    int closes = 0;
    window.setWillCloseHandler([&] { ++closes; });
    window.makeKeyAndOrderFront();
    // Hiding comes first, while the count is still zero, so a handler that also ran on `orderOut`
    // would show up here and not be mistaken for the later close.
    window.orderOut();
    EXPECT_EQ(closes, 0) << "hiding is no close";
    window.makeKeyAndOrderFront();
    window.performClose();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window.isVisible());
    // The same object is shown again after the close, which works only if closing hides the window
    // instead of destroying it.
    window.makeKeyAndOrderFront();
    EXPECT_TRUE(window.isVisible());
}

TEST(TextMeasurement, WrappedLinesAddUp) {
    const QString word = u"word"_qs;
    // A width of 400 leaves the word on one line and gives the unit for the other measurements. At
    // 40 one word fits but two do not, so the text takes two lines. At 1 not even a word fits, and
    // since words are not broken, five words take five lines.
    const double oneLine = platform::ui::textHeight(word, 400, 13);
    const double twoLines = platform::ui::textHeight(word + u' ' + word, 40, 13);
    const double fiveLines = platform::ui::textHeight(u"word word word word word"_qs, 1, 13);
    EXPECT_GT(oneLine, 13);
    // The small tolerances allow for rounding of the total height, but are far below the height of
    // a line, so a missing or extra line still fails.
    EXPECT_NEAR(twoLines, 2 * oneLine, 1);
    EXPECT_NEAR(fiveLines, 5 * oneLine, 2);
    // Twice the pixel size should give about twice the height. The factor 1.8 leaves room for font
    // metrics that do not scale exactly.
    EXPECT_GT(platform::ui::textHeight(word, 400, 26), 1.8 * oneLine) << "pixel size follows";
}

} // namespace

namespace {

// Gives the brightness of a colour from 0 for black to 1 for white. Each sRGB channel is first
// turned back into linear light, then weighted by how strongly the eye responds to it; the three
// weights add up to 1. The alpha is ignored, so translucent colours have to pass through `drawn`
// first.
double relativeLuminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The colour as drawn: a translucent text colour blends with the window behind it.
QColor drawn(const QColor& text, const QColor& window) {
    // Each channel is the average of text and window weighted by the alpha. Black text with an
    // alpha of 0.6 on white gives 0.6 * 0 + 0.4 * 1 = 0.4 in every channel, a mid grey with less
    // contrast than the text colour alone suggests.
    const double alpha = text.alphaF();
    return QColor::fromRgbF(float(alpha * text.redF() + (1 - alpha) * window.redF()),
                            float(alpha * text.greenF() + (1 - alpha) * window.greenF()),
                            float(alpha * text.blueF() + (1 - alpha) * window.blueF()));
}

// The order of the arguments does not matter, since the lighter colour is always put on top. Equal
// colours give 1, black and white give 1.05 / 0.05 = 21. The 0.05 also keeps the division defined
// for black.
double contrast(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A desktop palette: its window colour and its text colour.
QPalette windowPalette(const QColor& window, const QColor& text) {
    // This constructor derives all roles from the one colour, including a text colour of its own
    // choice, so the wanted text colour has to be set afterwards.
    QPalette palette(window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Every colour the window uses for text reads at 4.5:1 against the window, light or dark.
TEST(Controls, TextColoursKeepTheirContrastInLightAndDarkPalettes) {
    const QPalette saved = QApplication::palette();
    const QPalette light = windowPalette(QColor(0xef, 0xef, 0xef), Qt::black);
    const QPalette dark = windowPalette(QColor(0x35, 0x35, 0x35), Qt::white);
    for (const auto& [name, palette] : {std::pair("light", light), std::pair("dark", dark)}) {
        // The palette is set before the window is built, so the label takes its colours from it
        // from the start; a change under an existing window is tested separately below.
        QApplication::setPalette(palette);
        platform::ui::Window window(800, 600, u"test"_qs);
        platform::ui::Label* label = window.addLabel(u"x"_qs, 14);
        for (const auto color :
             {platform::ui::NamedColor::Label, platform::ui::NamedColor::SecondaryLabel,
              platform::ui::NamedColor::SystemGreen}) {
            label->setTextColor(color);
            const QColor background = palette.color(QPalette::Window);
            const QColor text = widgetOf(*label)->palette().color(QPalette::WindowText);
            // The text is blended with the background before it is measured, because the secondary
            // colour is translucent and would otherwise be rated as if it were opaque.
            EXPECT_GE(contrast(drawn(text, background), background), 4.5)
                << name << " " << static_cast<int>(color) << " " << text.name().toStdString();
        }
    }
    QApplication::setPalette(saved);
}

// A label already on screen follows a change of the desktop's palette, whatever colour it has
// been given and whenever.
TEST(Controls, ShownLabelsFollowAPaletteChange) {
    const QPalette saved = QApplication::palette();
    const QPalette light = windowPalette(QColor(0xef, 0xef, 0xef), Qt::black);
    const QPalette dark = windowPalette(QColor(0x35, 0x35, 0x35), Qt::white);
    QApplication::setPalette(light);
    platform::ui::Window window(800, 600, u"test"_qs);
    platform::ui::Label* label = window.addLabel(u"x"_qs, 14);
    label->setTextColor(platform::ui::NamedColor::SecondaryLabel);
    QApplication::setPalette(dark);
    // Widgets learn of a new application palette through events, so the loop has to run before the
    // label's colour is read.
    QCoreApplication::processEvents();
    // The colour is read from the widget on each call, so every check below sees the current state
    // and not the one before the last change.
    const auto textColor = [&] { return widgetOf(*label)->palette().color(QPalette::WindowText); };
    EXPECT_GT(textColor().lightness(), 128) << textColor().name().toStdString();
    // The colour is now chosen after the palette change, first the plain one and then the
    // secondary one again. Both must be taken from the dark palette, not from the one in force
    // when the label was made.
    label->setTextColor(platform::ui::NamedColor::Label);
    EXPECT_EQ(textColor(), QColor(Qt::white));
    label->setTextColor(platform::ui::NamedColor::SecondaryLabel);
    EXPECT_GT(textColor().lightness(), 128);
    // Going back to light checks the other direction, on a label whose colour was last set under
    // the dark palette.
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_LT(textColor().lightness(), 128);
    QApplication::setPalette(saved);
}

} // namespace
