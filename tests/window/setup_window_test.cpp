// Building the setup window, its controls, the Return key, showing and closing.

#include "platform/defaults.h"
#include "platform/linux/ui/widgets.h"
#include "platform/process.h"
#include "support/test_bundle.h"
#include "window/setup_window_fixture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>

namespace {

using platform::ui::View;

struct BuiltControl {
    const char* name;
    View* (*of)(ConnectApp&);
    bool textField;
    // The catalog key of the text it shows right after the build; empty for none.
    const char* initialKey;
};

// In creation order, which is also the stacking order of the content view.
const QList<BuiltControl> builtControls = {
    {WINDOW_CONTROL(iconView), false, ""},
    {WINDOW_CONTROL(titleLabel), true, "window.setup_title"},
    {WINDOW_CONTROL(introLabel), true, "window.setup_intro"},
    {WINDOW_CONTROL(languageLabel), true, "language.label"},
    {WINDOW_CONTROL(languagePicker), false, ""},
    {WINDOW_CONTROL(screenLabel), true, ""},
    {WINDOW_CONTROL(inputLabel), true, ""},
    {WINDOW_CONTROL(screenButton), false, "permission.screen_allow"},
    {WINDOW_CONTROL(inputButton), false, "permission.control_allow"},
    {WINDOW_CONTROL(helpLabel), true, "permission.help_initial"},
    {WINDOW_CONTROL(agentLabel), true, ""},
    {WINDOW_CONTROL(findButton), false, "action.find_app"},
    {WINDOW_CONTROL(checkButton), false, "action.check_again"},
    {WINDOW_CONTROL(setupButton), false, ""},
    // Last, and hidden until a pairing run goes on.
    {WINDOW_CONTROL(pairingIndicator), false, ""},
};

QString shownText(ConnectApp& app, View* view) {
    if (view == app.iconView || view == app.languagePicker || view == app.pairingIndicator)
        return {};
    if (view->isTextField())
        return static_cast<platform::ui::Label*>(view)->text();
    return static_cast<platform::ui::Button*>(view)->title();
}

class BuildWindowTest : public SetupWindowTest {};

TEST_F(BuildWindowTest, ControlsAreCreatedInOrderWithTheirKindFontAndText) {
    buildWindow();
    const QList<View> subviews = app->window->contentView().subviews();
    ASSERT_EQ(subviews.size(), builtControls.size());
    for (int index = 0; index < builtControls.size(); ++index) {
        const BuiltControl& control = builtControls[index];
        SCOPED_TRACE(control.name);
        View* view = control.of(*app);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(widgetOf(subviews[index]), widgetOf(*view)) << "out of stacking order";
        EXPECT_EQ(view->isTextField(), control.textField);
        const QString key = QString::fromLatin1(control.initialKey);
        EXPECT_EQ(shownText(*app, view), key.isEmpty() ? QString() : KCText(key));
    }
    EXPECT_TRUE(app->iconView->hasImage());
    EXPECT_EQ(app->window->title(), u"Kestrova Connect"_qs);
}

// The sizes themselves are a matter of taste; what the window needs is that the title reads as
// one, that nothing is too small to read, and that every label's text fits the frame the layout
// measured for it at the label's own font.
TEST_F(BuildWindowTest, TitleIsTheLargestTextAndEveryLabelFitsItsFrame) {
    buildWindow();
    const int title = widgetOf(*app->titleLabel)->font().pixelSize();
    for (const BuiltControl& control : builtControls) {
        View* view = control.of(*app);
        if (view == app->iconView || view == app->pairingIndicator || view == app->titleLabel)
            continue;
        SCOPED_TRACE(control.name);
        const int size = widgetOf(*view)->font().pixelSize();
        EXPECT_GE(size, 12) << "too small to read";
        EXPECT_LT(size, title) << "as large as the title";
    }
    EXPECT_GT(widgetOf(*app->introLabel)->font().pixelSize(),
              widgetOf(*app->helpLabel)->font().pixelSize())
        << "the help line reads as more prominent than the introduction";
    for (platform::ui::Label* label :
         {app->titleLabel, app->introLabel, app->languageLabel, app->helpLabel}) {
        const platform::ui::Frame frame = label->frame();
        const QRectF needed =
            QFontMetricsF(widgetOf(*label)->font())
                .boundingRect(QRectF(0, 0, frame.width, 10000), Qt::TextWordWrap, label->text());
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_LE(needed.width(), frame.width + 0.5);
        EXPECT_LE(needed.height(), frame.height + 0.5);
    }
}

TEST_F(BuildWindowTest, FindButtonIsDisabledOnlyInPreview) {
    for (const bool preview : {true, false}) {
        buildWindow(preview);
        EXPECT_EQ(app->findButton->isEnabled(), !preview) << "preview " << preview;
    }
}

TEST_F(BuildWindowTest, CheckButtonRunsARefresh) {
    buildWindow();
    app->probeValid = false;
    app->checkButton->performClick();
    EXPECT_EQ(app->titleLabel->text(), KCText(u"status.checking"_qs));
}

TEST_F(BuildWindowTest, CheckButtonStartsAProbeOutsidePreview) {
    const TemporaryHome home; // the built bundle's own probe answers from this home
    buildWindow(false);
    app->statePath = home.stateDirectory() + u"/permissions-native.json"_qs;
    QDir().mkpath(home.stateDirectory());
    ASSERT_FALSE(app->probe);
    app->checkButton->performClick();
    ASSERT_TRUE(app->probe) << "a probe child is started at once";
    EXPECT_EQ(app->probe->arguments, QStringList{u"--permission-probe"_qs});
    ASSERT_TRUE(waitUntil([&] { return !app->probe; }, busyMachineDeadline));
    EXPECT_TRUE(app->hasProbe);
}

TEST_F(BuildWindowTest, LabelsFollowTheDirectionActiveAtTheirCreation) {
    useShortCatalogs({u"de"_qs, u"ar"_qs, u"ur"_qs});
    buildWindow();
    const QList<QPair<QString, bool>> cases = {
        {u"ar"_qs, true}, {u"de"_qs, false}, {u"ur"_qs, true}, {u"en"_qs, false}};
    for (const auto& [code, rightAligned] : cases) {
        KCConfigureLocale(code);
        const platform::ui::Frame frame{10, 20, 300, 40};
        platform::ui::Label* label = app->label(u"x"_qs, frame, 13);
        EXPECT_EQ(label->isTextAlignedRight(), rightAligned) << code.toStdString();
        EXPECT_EQ(label->frame(), frame);
        EXPECT_EQ(widgetOf(app->window->contentView().subviews().last()), widgetOf(*label));
    }
}

// The face that draws the character at the position in the font, as the text engine picks it.
QString faceDrawing(const QFont& font, const QString& text, int position) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns(position, 1);
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

// Each language's characters come from its own faces: Chinese characters in the forms of the
// language, Chinese and Japanese punctuation at full width, Urdu in Nastaliq; the check mark from
// the language's CJK face in Chinese, Japanese and Korean, and from one small face in every other
// language: a CJK collection is far too big to open for one character.
TEST_F(BuildWindowTest, EveryScriptTakesItsOwnFaceAndTheCheckMarkASmallOne) {
    useShortCatalogs(KCSupportedLocales());
    buildWindow();
    struct Case {
        QString language, text;
        int position;
        QString face;
    };
    const Case cases[] = {
        {u"ja"_qs, u"漢"_qs, 0, u"Noto Sans CJK JP"_qs},
        {u"zh-Hant"_qs, u"漢"_qs, 0, u"Noto Sans CJK TC"_qs},
        {u"zh-Hans"_qs, u"漢"_qs, 0, u"Noto Sans CJK SC"_qs},
        {u"zh-Hans"_qs, u"“漢”"_qs, 0, u"Noto Sans CJK SC"_qs},
        {u"ja"_qs, u"“漢”"_qs, 2, u"Noto Sans CJK JP"_qs},
        {u"ko"_qs, u"漢"_qs, 0, u"Noto Sans CJK KR"_qs},
        {u"ur"_qs, u"کریں"_qs, 0, u"Noto Nastaliq Urdu"_qs},
        {u"fa"_qs, u"کرد"_qs, 0, u"Noto Sans Arabic"_qs},
        {u"de"_qs, u"A"_qs, 0, platform::ui::systemFont(16).families().first()},
    };
    for (const Case& test : cases) {
        switchLanguage(test.language);
        const QFont font = widgetOf(*app->titleLabel)->font();
        // A face's UI cut, where installed, counts as the face.
        const QString drawn = faceDrawing(font, test.text, test.position);
        EXPECT_TRUE(drawn == test.face || drawn == test.face + u" UI"_qs)
            << test.language.toStdString() << " " << test.text.toStdString() << ": "
            << drawn.toStdString();
    }
    switchLanguage(u"zh-Hans"_qs);
    const QFontMetricsF chinese(widgetOf(*app->titleLabel)->font());
    EXPECT_GE(chinese.horizontalAdvance(u"“"_qs), 0.9 * chinese.height() / 1.45)
        << "a full-width quotation mark";
    const QStringList cjk = {u"ja"_qs, u"ko"_qs, u"zh-Hans"_qs, u"zh-Hant"_qs};
    QStringList elsewhere;
    for (const QString& language : KCSupportedLocales()) {
        switchLanguage(language);
        const QString face = faceDrawing(widgetOf(*app->screenLabel)->font(), u"Allowed ✓"_qs, 8);
        EXPECT_EQ(face.startsWith(u"Noto Sans CJK"_qs), cjk.contains(language))
            << language.toStdString() << ": " << face.toStdString();
        if (!cjk.contains(language))
            elsewhere.append(face);
    }
    elsewhere.removeDuplicates();
    EXPECT_EQ(elsewhere.size(), 1) << elsewhere.join(u", "_qs).toStdString();
}

// Return goes to the focused control first and reaches the window when the control leaves it.
// A held key sends repeated presses.
void pressReturnIn(QWidget* target, bool repeated = false) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeated);
    QApplication::sendEvent(target, &press);
}

// Return presses the focused button; from anywhere else it presses the setup button, which is
// drawn as the default, while that is enabled.
TEST_F(BuildWindowTest, ReturnPressesTheFocusedButtonElseTheEnabledSetupButton) {
    buildWindow();
    EXPECT_TRUE(static_cast<QPushButton*>(widgetOf(*app->setupButton))->isDefault());
    int setupPresses = 0;
    int checkPresses = 0;
    app->setupButton->setAction([&] { ++setupPresses; });
    app->checkButton->setAction([&] { ++checkPresses; });
    const QList<QWidget*> elsewhere = {widgetOf(app->window->contentView()),
                                       widgetOf(*app->languagePicker), widgetOf(*app->introLabel)};
    for (const bool enabled : {true, false}) {
        app->setupButton->setEnabled(enabled);
        for (QWidget* target : elsewhere) {
            setupPresses = 0;
            pressReturnIn(target);
            EXPECT_EQ(setupPresses, enabled ? 1 : 0)
                << target->metaObject()->className() << (enabled ? " enabled" : " disabled");
        }
        setupPresses = 0;
        checkPresses = 0;
        pressReturnIn(widgetOf(*app->checkButton));
        EXPECT_EQ(checkPresses, 1);
        EXPECT_EQ(setupPresses, 0) << "the focused button, not the default";
    }
    app->setupButton->setEnabled(true);
    setupPresses = 0;
    pressReturnIn(widgetOf(*app->setupButton));
    EXPECT_EQ(setupPresses, 1);
    // Space presses the focused button too: on its release, as every push button does.
    checkPresses = 0;
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_qs);
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_qs);
    QApplication::sendEvent(widgetOf(*app->checkButton), &space);
    QApplication::sendEvent(widgetOf(*app->checkButton), &spaceUp);
    EXPECT_EQ(checkPresses, 1);
}

// A held Return presses once, as a held Space does: the key's repeats press nothing, whether
// they reach the focused button or the window's default button.
TEST_F(BuildWindowTest, AHeldReturnKeyPressesOnce) {
    buildWindow();
    int setupPresses = 0;
    int checkPresses = 0;
    app->setupButton->setAction([&] { ++setupPresses; });
    app->checkButton->setAction([&] { ++checkPresses; });
    app->setupButton->setEnabled(true);
    for (QWidget* target : {widgetOf(*app->checkButton), widgetOf(app->window->contentView())}) {
        for (int press = 0; press < 30; ++press)
            pressReturnIn(target, press > 0);
    }
    EXPECT_EQ(checkPresses, 1);
    EXPECT_EQ(setupPresses, 1);
}

TEST_F(BuildWindowTest, ClosingOnlyHidesTheWindowAndShowingReusesIt) {
    buildWindow(false);
    const platform::ui::Window* window = app->window.get();
    QWidget* setupWidget = widgetOf(*app->setupButton);
    app->setupButton->setTitle(u"kept"_qs);
    app->window->makeKeyAndOrderFront();
    ASSERT_TRUE(app->window->isVisible());
    app->window->performClose();
    EXPECT_FALSE(app->window->isVisible());
    app->window->makeKeyAndOrderFront();
    EXPECT_TRUE(app->window->isVisible());
    EXPECT_EQ(app->window.get(), window);
    EXPECT_EQ(widgetOf(*app->setupButton), setupWidget);
    EXPECT_EQ(app->setupButton->title(), u"kept"_qs);
    app->closeWindow();
    EXPECT_FALSE(app->window->isVisible());
}

TEST_F(BuildWindowTest, ShowingInPreviewLeavesNoTrace) {
    buildWindow(true);
    app->showWindow();
    EXPECT_TRUE(app->window->isVisible());
    EXPECT_FALSE(platform::defaults::value(u"setupWindowPresented"_qs).isValid());
}

TEST(ShowWindow, RecordsThatTheWindowWasPresented) {
    TestBundle bundle;
    ConnectApp app;
    app.buildWindow();
    app.showWindow();
    EXPECT_TRUE(app.window->isVisible());
    EXPECT_TRUE(platform::defaults::boolValue(u"setupWindowPresented"_qs));
    // The refresh that showing starts ends before the bundle goes away.
    EXPECT_TRUE(waitUntil([&] { return !app.probe; }, busyMachineDeadline));
}

} // namespace

namespace {

// A launcher at rest never measures its hidden window's texts; shown, the window has exactly the
// layout it would have had at once, in the language active when it is shown.
TEST_F(BuildWindowTest, HiddenWindowIsLaidOutWhenShown) {
    const TemporaryHome home;
    const auto framesOf = [](ConnectApp& app) {
        QList<platform::ui::Frame> frames;
        const QList<platform::ui::View*> views = {app.titleLabel, app.helpLabel, app.screenButton,
                                                  app.languagePicker, app.setupButton};
        for (platform::ui::View* view : views)
            frames << view->frame();
        return std::pair(frames, app.window->contentHeight());
    };
    for (const QString& language : {u"en"_qs, u"de"_qs, u"ar"_qs}) {
        KCConfigureLocale(language);
        const auto expected = framesOf(buildWindow(true));
        KCConfigureLocale(u"en"_qs);
        ConnectApp& hidden = buildWindow(false);
        hidden.statePath = home.stateDirectory() + u"/permissions-native.json"_qs;
        KCConfigureLocale(language);
        hidden.applyLocalizedInterface(); // a language change while the window is hidden
        hidden.showWindow();
        EXPECT_EQ(framesOf(hidden), expected) << language.toStdString();
        hidden.shutdown();
    }
}

} // namespace
