// Row measurement, placement and mirroring of the setup window.

#include "localization/locale.h"
#include "platform/linux/ui/widgets.h"
#include "platform/ui/text_metrics.h"
#include "window/setup_window_fixture.h"

#include <QFontMetricsF>
#include <QWidget>
#include <algorithm>

namespace {

using platform::ui::Frame;
using platform::ui::View;

// Checks the setup window's frames against one table of expected placements, for left-to-right and
// mirrored languages. Frames count y from the bottom edge, so the table, the widget geometry test
// and the growth checks all convert through the content height of 574. Tests fix the catalog and
// language first, then build the window, then compare; one-letter catalogs hold every row at its
// minimum, and a single long text makes one row grow. The rowsOf, rowOf and placementOf helpers
// link a control to its row and its minimum frame, so that growth can be checked row by row.
struct PlacedControl {
    const char* name;
    // Looks the control up in the app it is given. Each buildWindow call creates a new ConnectApp,
    // so a stored View pointer would not outlive one build.
    View* (*of)(ConnectApp&);
    Frame leftToRight;
    // The mirrored x is 800 - x - width: for the icon, 800 - 32 - 60 = 708. Mirroring leaves y,
    // width and height as they are, so no second frame is needed.
    double rightToLeftX;
};

// Every row at its minimum height: content height 574.
const QList<PlacedControl> minimumLayout = {
    {WINDOW_CONTROL(iconView), {32, 482, 60, 60}, 708},
    {WINDOW_CONTROL(titleLabel), {112, 482, 656, 60}, 32},
    {WINDOW_CONTROL(introLabel), {32, 414, 736, 54}, 32},
    {WINDOW_CONTROL(languageLabel), {32, 370, 200, 26}, 568},
    {WINDOW_CONTROL(languagePicker), {248, 366, 520, 34}, 32},
    {WINDOW_CONTROL(screenLabel), {32, 302, 478, 50}, 290},
    {WINDOW_CONTROL(screenButton), {534, 302, 234, 50}, 32},
    {WINDOW_CONTROL(inputLabel), {32, 238, 478, 50}, 290},
    {WINDOW_CONTROL(inputButton), {534, 238, 234, 50}, 32},
    {WINDOW_CONTROL(helpLabel), {32, 154, 736, 70}, 32},
    {WINDOW_CONTROL(agentLabel), {32, 96, 736, 44}, 32},
    {WINDOW_CONTROL(findButton), {32, 32, 165, 50}, 603},
    {WINDOW_CONTROL(checkButton), {213, 32, 165, 50}, 422},
    {WINDOW_CONTROL(setupButton), {394, 32, 374, 50}, 32},
};

void expectMinimumLayout(ConnectApp& app, bool rightToLeft) {
    EXPECT_EQ(app.window->contentWidth(), 800);
    EXPECT_EQ(app.window->contentHeight(), 574);
    for (const PlacedControl& control : minimumLayout) {
        Frame expected = control.leftToRight;
        if (rightToLeft)
            expected.x = control.rightToLeftX;
        const Frame actual = control.of(app)->frame();
        EXPECT_EQ(actual, expected) << control.name;
    }
}

class LayoutTest : public SetupWindowTest {};

TEST_F(LayoutTest, EveryRowAtItsMinimumLeftToRight) {
    // The catalogs go in before the language is configured, and the window is built last, so its
    // controls are measured with the one-letter texts and no row needs more than its minimum.
    useShortCatalogs({u"de"_qs});
    KCConfigureLocale(u"de"_qs);
    buildWindow();
    expectMinimumLayout(*app, false);
}

TEST_F(LayoutTest, EveryRowAtItsMinimumMirroredRightToLeft) {
    useShortCatalogs({u"ar"_qs, u"he"_qs, u"fa"_qs, u"ur"_qs});
    for (const QString& code : {u"ar"_qs, u"he"_qs, u"fa"_qs, u"ur"_qs}) {
        SCOPED_TRACE(code.toStdString());
        KCConfigureLocale(code);
        buildWindow();
        expectMinimumLayout(*app, true);
    }
}

TEST_F(LayoutTest, WidgetsStandWhereTheirFramesSayInTopLeftGeometry) {
    useShortCatalogs({u"de"_qs});
    KCConfigureLocale(u"de"_qs);
    buildWindow();
    for (const PlacedControl& control : minimumLayout) {
        const Frame frame = control.leftToRight;
        // Qt measures y down from the top, a Frame up from the bottom. The icon at y 482 with
        // height 60 therefore has its widget at 574 - 482 - 60 = 32.
        const QRect expected(frame.x, 574 - frame.y - frame.height, frame.width, frame.height);
        EXPECT_EQ(widgetOf(*control.of(*app))->geometry(), expected) << control.name;
    }
    EXPECT_EQ(widgetOf(app->window->contentView())->size(), QSize(800, 574));
}

// With the fonts this system ships, the English texts need no more than each row's minimum.
TEST_F(LayoutTest, EnglishTextsFitTheMinimumRows) {
    // No short catalogs here: the fixture's constructor has cleared the directory override and
    // configured English, so the real texts are measured.
    buildWindow();
    expectMinimumLayout(*app, false);
}

// A label that shares its row stands level with its neighbour in every language: both centred on
// the same line, the label's text in the middle of its frame as the button's title is in its.
TEST_F(LayoutTest, LabelsStandLevelWithTheControlBesideThem) {
    struct Pair {
        const char* name;
        platform::ui::Label* (*label)(ConnectApp&);
        View* (*control)(ConnectApp&);
    };
    const Pair pairs[] = {
        {"title", [](ConnectApp& a) { return a.titleLabel; },
         [](ConnectApp& a) -> View* { return a.iconView; }},
        {"language", [](ConnectApp& a) { return a.languageLabel; },
         [](ConnectApp& a) -> View* { return a.languagePicker; }},
        {"screen", [](ConnectApp& a) { return a.screenLabel; },
         [](ConnectApp& a) -> View* { return a.screenButton; }},
        {"control", [](ConnectApp& a) { return a.inputLabel; },
         [](ConnectApp& a) -> View* { return a.inputButton; }},
    };
    buildWindow();
    for (const QString& language : {u"en"_qs, u"ar"_qs, u"ur"_qs, u"ja"_qs, u"el"_qs}) {
        switchLanguage(language);
        for (const Pair& pair : pairs) {
            const Frame label = pair.label(*app)->frame();
            const Frame control = pair.control(*app)->frame();
            EXPECT_TRUE(pair.label(*app)->isCenteredVertically()) << pair.name;
            // Centres are compared, not edges, because heights in a row can differ. At the minimum
            // the language label gives 370 + 13 and its picker 366 + 17, both 383.
            EXPECT_DOUBLE_EQ(label.y + label.height / 2, control.y + control.height / 2)
                << language.toStdString() << " " << pair.name;
        }
        EXPECT_FALSE(app->helpLabel->isCenteredVertically())
            << "a row of its own reads from the top";
    }
}

struct ButtonTitle {
    const char* key;
    double width; // the button's frame less the title's insets
};

const ButtonTitle buttonTitles[] = {
    {"permission.screen_allow", 214}, {"permission.control_allow", 214},
    {"action.allow_screen", 354},     {"action.allow_control", 354},
    {"action.keep_connected", 354},   {"action.open_website", 354},
    {"action.install_open", 354},     {"action.find_app", 145},
    {"action.check_again", 145},
};

// Titles longer than the catalogs' own, which now all fit on one line, so that the balancing is
// still seen at work, in scripts whose titles have wrapped.
const struct {
    const char* language;
    QString text;
} longTitles[] = {
    {"el", u"Επιτρέψτε την κοινή χρήση οθόνης"_qs},
    {"pt", u"Permitir compartilhamento de tela"_qs},
    {"de", u"Bildschirmfreigabe für diesen Computer erlauben"_qs},
};

// Whether the title wraps at the width; when it does, its balanced lines are checked.
bool checkBalanced(const QString& text, const QFont& font, double fullWidth,
                   const std::string& name) {
    const QStringList greedy = platform::ui::wrappedLines(text, font, fullWidth);
    const double width = platform::ui::balancedWidth(text, font, fullWidth);
    const QStringList even = platform::ui::wrappedLines(text, font, width);
    EXPECT_LE(width, fullWidth) << name;
    EXPECT_EQ(even.size(), greedy.size()) << name;
    if (greedy.size() < 2)
        return false;
    const qsizetype words = text.split(u' ', Qt::SkipEmptyParts).size();
    for (const QString& line : even) {
        if (words < 2 * even.size())
            break;
        EXPECT_GT(line.split(u' ', Qt::SkipEmptyParts).size(), 1)
            << name << ": " << even.join(u" | "_qs).toStdString();
    }
    return true;
}

// A button title that wraps leaves no word alone on a line where its words can share them, in
// every language, and keeps its number of lines (the row was measured for it).
TEST_F(LayoutTest, WrappedButtonTitlesComeOutEven) {
    buildWindow();
    int wrapped = 0;
    for (const QString& language : KCSupportedLocales()) {
        switchLanguage(language);
        const QFont font = widgetOf(*app->setupButton)->font();
        for (const ButtonTitle& title : buttonTitles) {
            const QString text = KCText(QString::fromLatin1(title.key));
            wrapped +=
                checkBalanced(text, font, title.width, language.toStdString() + " " + title.key);
        }
    }
    for (const auto& title : longTitles) {
        switchLanguage(QString::fromLatin1(title.language));
        const QFont font = widgetOf(*app->setupButton)->font();
        wrapped += checkBalanced(title.text, font, 214, title.text.toStdString());
    }
    EXPECT_GT(wrapped, 0) << "some titles wrap, or nothing here was tested";
}

// A title on one line keeps clear of its button's frame by more than the inset alone: one that
// only just fits runs from edge to edge and reads as squeezed into the button.
TEST_F(LayoutTest, OneLineButtonTitlesKeepClearOfTheFrame) {
    constexpr double clearance = 2; // at each end, within the title's width
    buildWindow();
    for (const QString& language : KCSupportedLocales()) {
        switchLanguage(language);
        const QFont font = widgetOf(*app->setupButton)->font();
        for (const ButtonTitle& title : buttonTitles) {
            const QString text = KCText(QString::fromLatin1(title.key));
            if (platform::ui::wrappedLines(text, font, title.width).size() > 1)
                continue;
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(text), title.width - 2 * clearance)
                << language.toStdString() << " " << title.key << ": " << text.toStdString();
        }
    }
}

// The two permission buttons stand one above the other at the same width: a title on two lines
// over one on a single line makes an uneven pair.
TEST_F(LayoutTest, PermissionButtonTitlesTakeAsManyLinesAsEachOther) {
    buildWindow();
    for (const QString& language : KCSupportedLocales()) {
        switchLanguage(language);
        const QFont font = widgetOf(*app->screenButton)->font();
        const auto lines = [&](const char* key) {
            return platform::ui::wrappedLines(KCText(QString::fromLatin1(key)), font, 214).size();
        };
        EXPECT_EQ(lines("permission.screen_allow"), lines("permission.control_allow"))
            << language.toStdString();
    }
}

struct GrowingText {
    const char* key;
    // The control that shows the text, and so the row that has to make room for it.
    View* (*shownBy)(ConnectApp&);
    // Must match the font size of the control, because the clipping check measures with this
    // number and not with the widget's font.
    double fontSize;
};

// Stands for texts that no row shows; the null result tells the growth test to expect a window of
// unchanged height.
View* none(ConnectApp&) {
    return nullptr;
}

// The return type is spelled out because the controls have different pointer types, and a lambda
// converts to the table's function pointer only if it returns View* exactly.
#define SHOWN_BY(property) [](ConnectApp& app) -> View* { return app.property; }

// The controls of each row, from the top. The icon stands apart: it is centred in the title row.
QList<QList<View*>> rowsOf(ConnectApp& app) {
    return {{app.titleLabel},
            {app.introLabel},
            {app.languageLabel, app.languagePicker},
            {app.screenLabel, app.screenButton},
            {app.inputLabel, app.inputButton},
            {app.helpLabel},
            {app.agentLabel},
            {app.findButton, app.checkButton, app.setupButton}};
}

// Gives -1 for a view in no row, such as the icon. Passed on as the grown row, -1 would put every
// row below it and so demand minimum frames throughout.
int rowOf(ConnectApp& app, View* view) {
    const QList<QList<View*>> rows = rowsOf(app);
    for (int row = 0; row < rows.size(); ++row) {
        if (rows[row].contains(view))
            return row;
    }
    return -1;
}

// Finds the entry by comparing pointers within the same app. The view must be in minimumLayout,
// since the result is dereferenced without a check for the end; every control in rowsOf is.
const PlacedControl& placementOf(ConnectApp& app, View* view) {
    return *std::find_if(minimumLayout.begin(), minimumLayout.end(),
                         [&](const PlacedControl& control) { return control.of(app) == view; });
}

// The width at which a control wraps its text: a button's title is inset on both sides.
double wrappingWidth(View* view) {
    return view->isTextField() ? view->frame().width : view->frame().width - 20;
}

// Rows above the grown one keep their distance from the top edge, rows below it keep their
// frames (and so their distance from the bottom edge); the grown row takes all the growth.
void expectOnlyRowGrew(ConnectApp& app, int grownRow, double growth) {
    const double height = app.window->contentHeight();
    const QList<QList<View*>> rows = rowsOf(app);
    for (int row = 0; row < rows.size(); ++row) {
        for (View* view : rows[row]) {
            const PlacedControl& placement = placementOf(app, view);
            const Frame minimum = placement.leftToRight;
            const Frame frame = view->frame();
            SCOPED_TRACE(placement.name);
            // Row numbers count from the top while y counts from the bottom, so rows after the
            // grown one keep even their y.
            if (row > grownRow) {
                EXPECT_EQ(frame, minimum);
                continue;
            }
            // The distance from the top edge. If the help row grows by 40, the height is 614 and
            // the title moves up to y 522: 614 - 522 - 60 is still 32, as at the minimum.
            EXPECT_EQ(height - frame.y - frame.height, 574 - minimum.y - minimum.height);
            // All controls of the grown row take the growth, so a long screen label also makes the
            // button beside it taller.
            EXPECT_EQ(frame.height, minimum.height + (row == grownRow ? growth : 0));
        }
    }
    // The icon is in no row, so the loop above passes it by; only its centre is tied to the title,
    // however tall the title becomes.
    const Frame icon = app.iconView->frame();
    const Frame title = app.titleLabel->frame();
    EXPECT_EQ(icon.y + icon.height / 2, title.y + title.height / 2) << "icon centred";
}

TEST_F(LayoutTest, ALongTextGrowsOnlyItsOwnRowAndFitsInIt) {
    const QList<GrowingText> cases = {
        {"install.title", SHOWN_BY(titleLabel), 26},
        {"status.checking", SHOWN_BY(titleLabel), 26},
        {"window.setup_intro", SHOWN_BY(introLabel), 15},
        {"status.screen_needs_approval", SHOWN_BY(screenLabel), 16},
        {"permission.screen_allow", SHOWN_BY(screenButton), 14},
        {"status.control_allowed", SHOWN_BY(inputLabel), 16},
        {"status.control_not_available", SHOWN_BY(inputLabel), 16},
        {"permission.control_allow", SHOWN_BY(inputButton), 14},
        {"permission.help_initial", SHOWN_BY(helpLabel), 13},
        {"install.permissions_help", SHOWN_BY(helpLabel), 13},
        {"permission.screen_sharing_backend_missing_help", SHOWN_BY(helpLabel), 13},
        {"install.reveal_unavailable_help", SHOWN_BY(helpLabel), 13},
        {"runtime.start_failed", SHOWN_BY(agentLabel), 13},
        {"pair.not_linked_help", SHOWN_BY(agentLabel), 13},
        {"status.installing", SHOWN_BY(setupButton), 14},
        {"action.check_again", SHOWN_BY(checkButton), 14},
        {"action.find_app", SHOWN_BY(findButton), 14},
        // Alert and picker texts take no room in the rows.
        {"pair.confirm_body", none, 13},
        {"language.follow_system", none, 14},
    };
    for (const GrowingText& test : cases) {
        SCOPED_TRACE(test.key);
        useShortCatalogs({u"de"_qs}, {{QString::fromLatin1(test.key), longText()}});
        KCConfigureLocale(u"de"_qs);
        buildWindow();
        const double growth = app->window->contentHeight() - 574;
        View* shownBy = test.shownBy(*app);
        if (!shownBy) {
            EXPECT_EQ(growth, 0);
            continue;
        }
        EXPECT_GT(growth, 0);
        expectOnlyRowGrew(*app, rowOf(*app, shownBy), growth);
        const double needed =
            platform::ui::textHeight(longText(), wrappingWidth(shownBy), test.fontSize);
        EXPECT_GE(shownBy->frame().height, needed) << "the text is clipped";
    }
}

void expectDirectionOnEveryView(ConnectApp& app, bool rightToLeft) {
    int textFields = 0;
    // The tree includes the content view itself, so the direction is checked on the container as
    // well as on its controls.
    const QList<View> views = viewTree(app.window->contentView());
    for (const View& view : views) {
        const QString name = QString::fromLatin1(widgetOf(view)->metaObject()->className());
        EXPECT_EQ(view.isRightToLeft(), rightToLeft) << name.toStdString();
        if (!view.isTextField())
            continue;
        ++textFields;
        EXPECT_EQ(view.isTextAlignedRight(), rightToLeft) << name.toStdString();
    }
    // The seven are the title, intro, language, screen, input, help and agent labels. The exact
    // count keeps the alignment check from passing because no text field was found.
    EXPECT_EQ(textFields, 7);
    EXPECT_GE(views.size(), 15);
}

TEST_F(LayoutTest, SwitchingLanguagesMirrorsAndRestoresEveryView) {
    useShortCatalogs({u"de"_qs, u"ar"_qs, u"he"_qs, u"fa"_qs});
    KCConfigureLocale(u"de"_qs);
    buildWindow();
    // One window goes through all the switches. The list covers both directions, a step from one
    // right-to-left language to another, and two returns to German, so frames that were mirrored
    // twice or not restored would show.
    const QList<QPair<QString, bool>> switches = {
        {u"ar"_qs, true}, {u"de"_qs, false}, {u"he"_qs, true}, {u"fa"_qs, true}, {u"de"_qs, false},
    };
    for (const auto& [code, rightToLeft] : switches) {
        SCOPED_TRACE(code.toStdString());
        switchLanguage(code);
        expectMinimumLayout(*app, rightToLeft);
        expectDirectionOnEveryView(*app, rightToLeft);
    }
}

} // namespace
