// The setup window's layout for the active language. Each row is as tall as the tallest text its
// controls can show in that language, whatever the current status, so the window keeps its size
// while the status changes. Right-to-left languages mirror the whole arrangement.

#include "build_settings.h"
#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/bundle.h"
#include "platform/ui/text_metrics.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "window/font_sizes.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr double contentWidth = 800;
// The same margin on all four sides.
constexpr double margin = 32;
constexpr double fullTextWidth = contentWidth - 2 * margin;
constexpr double rowGap = 14;
constexpr double languageRowHeight = 34;
constexpr double iconSize = 60;
constexpr double titleWidth = 656;
constexpr double languageLabelWidth = 200;
constexpr double languageLabelHeight = 26;
// The language label stands this much above the bottom of its row, level with the picker's text.
constexpr double languageLabelLift = 4;
constexpr double pickerWidth = 520;
constexpr double permissionLineWidth = 478;
constexpr double permissionButtonWidth = 234;
constexpr double smallButtonWidth = 165;
constexpr double smallButtonGap = 16;
constexpr double setupButtonWidth = 374;
// The pairing indicator stands at the far end of the agent row, clear of its short text.
constexpr double pairingIndicatorWidth = 160;
constexpr double pairingIndicatorHeight = 14;
// Controls on the right of a row end at the right margin.
constexpr double rightAligned(double width) {
    return contentWidth - margin - width;
}
// Room around a measured text, as a label and a button draw it.
constexpr double textPadding = 8;
// A button's title wraps this much narrower than the button itself.
constexpr double buttonTitleMargins = 2 * platform::ui::buttonTitleInset;

// The texts one control can show, measured at its wrapping width and font size.
struct Measurement {
    QStringList keys;
    double width;
    double fontSize;
    double minimum;
};

const Measurement titleTexts{{u"window.setup_title"_qs, u"status.ready"_qs,
                              u"status.permissions_complete"_qs, u"status.checking"_qs,
                              u"pair.setup_title"_qs, u"install.title"_qs},
                             titleWidth,
                             window_fonts::title,
                             60};
const Measurement introTexts{{u"window.setup_intro"_qs}, fullTextWidth, window_fonts::intro, 54};
const Measurement screenLineTexts{{u"status.screen_allowed"_qs, u"status.screen_needs_approval"_qs},
                                  permissionLineWidth,
                                  window_fonts::permissionLine,
                                  50};
const Measurement screenButtonTexts{{u"permission.screen_allow"_qs},
                                    permissionButtonWidth - buttonTitleMargins,
                                    window_fonts::button,
                                    50};
// A desktop without remote control says so in the control row.
QStringList controlLineKeys() {
    QStringList keys{u"status.control_allowed"_qs, u"status.control_needs_approval"_qs};
    if (build_settings::linuxTexts)
        keys << u"status.control_not_available"_qs;
    return keys;
}
const Measurement controlLineTexts{controlLineKeys(), permissionLineWidth,
                                   window_fonts::permissionLine, 50};
const Measurement controlButtonTexts{{u"permission.control_allow"_qs},
                                     permissionButtonWidth - buttonTitleMargins,
                                     window_fonts::button,
                                     50};
// The help line also explains what a desktop cannot do for the permissions, where it may say so.
QStringList helpKeys() {
    QStringList keys{u"permission.help_initial"_qs, u"permission.granted_help"_qs,
                     u"permission.pending_help"_qs, u"install.permissions_help"_qs};
    if (build_settings::linuxTexts)
        keys << u"permission.portal_missing_help"_qs << u"permission.each_session_help"_qs
             << u"permission.control_each_session_help"_qs
             << u"permission.no_remote_control_help"_qs
             << u"permission.no_remote_control_screen_allowed_help"_qs
             << u"permission.control_each_session_screen_allowed_help"_qs
             << u"permission.dialog_cancelled_help"_qs << u"permission.dialog_refused_help"_qs
             << u"state.folder_refused_help"_qs
             << u"permission.screen_sharing_backend_missing_help"_qs;
    return keys;
}
const Measurement helpTexts{helpKeys(), fullTextWidth, window_fonts::help, 70};

// The height a label or a button needs for the text, wrapped at the width.
double heightOfText(const QString& text, double width, double size) {
    return std::ceil(platform::ui::textHeight(text, width, size)) + textPadding;
}

// The help line may also name the folder of this bundle, which no file manager could show; the
// folder stays the same while the launcher runs.
double unrevealedFolderHeight() {
    if (!build_settings::linuxTexts)
        return 0;
    const QString folder = QFileInfo(platform::Bundle::main().bundlePath).absolutePath();
    return heightOfText(KCTextNamingPath(u"install.reveal_unavailable_help"_qs, folder),
                        helpTexts.width, helpTexts.fontSize);
}
const Measurement agentTexts{{u"status.connected"_qs, u"status.connecting"_qs,
                              u"pair.not_linked_help"_qs, u"install.help"_qs, u"runtime.missing"_qs,
                              u"runtime.start_failed"_qs},
                             fullTextWidth,
                             window_fonts::agent,
                             44};
const Measurement setupButtonTexts{{u"action.allow_screen"_qs, u"action.allow_control"_qs,
                                    u"action.keep_connected"_qs, u"action.open_website"_qs,
                                    u"action.install_open"_qs, u"status.installing"_qs},
                                   setupButtonWidth - buttonTitleMargins,
                                   window_fonts::button,
                                   50};
const Measurement smallButtonTexts{{u"action.find_app"_qs, u"action.check_again"_qs},
                                   smallButtonWidth - buttonTitleMargins,
                                   window_fonts::button,
                                   50};

double tallest(ConnectApp& app, std::initializer_list<Measurement> measurements) {
    double height = 0;
    for (const Measurement& m : measurements)
        height = std::max(height, app.textHeightForKeys(m.keys, m.width, m.fontSize, m.minimum));
    return height;
}

struct RowHeights {
    double title;
    double intro;
    double screen;
    double control;
    double help;
    double agent;
    double actions;

    double contentHeight() const {
        const double rows =
            title + intro + languageRowHeight + screen + control + help + agent + actions;
        return 2 * margin + rows + 7 * rowGap;
    }
};

RowHeights measureRows(ConnectApp& app) {
    return {
        .title = tallest(app, {titleTexts}),
        .intro = tallest(app, {introTexts}),
        .screen = tallest(app, {screenLineTexts, screenButtonTexts}),
        .control = tallest(app, {controlLineTexts, controlButtonTexts}),
        .help = std::max(tallest(app, {helpTexts}), unrevealedFolderHeight()),
        .agent = tallest(app, {agentTexts}),
        .actions = tallest(app, {setupButtonTexts, smallButtonTexts}),
    };
}

// Hands out the rows from the top edge down, each row's bottom edge in turn.
class RowCursor {
  public:
    explicit RowCursor(double contentHeight) : nextTop_(contentHeight - margin) {}
    double takeRow(double height) {
        const double bottom = nextTop_ - height;
        nextTop_ = bottom - rowGap;
        return bottom;
    }

  private:
    double nextTop_;
};

void place(ConnectApp& app, platform::ui::View* view, double x, double y, double width,
           double height) {
    view->setFrame(app.layoutRect(x, y, width, height));
}

void placeTitleRow(ConnectApp& app, double bottom, double height) {
    place(app, app.iconView, margin, bottom + (height - iconSize) / 2, iconSize, iconSize);
    place(app, app.titleLabel, rightAligned(titleWidth), bottom, titleWidth, height);
}

void placeLanguageRow(ConnectApp& app, double bottom) {
    place(app, app.languageLabel, margin, bottom + languageLabelLift, languageLabelWidth,
          languageLabelHeight);
    place(app, app.languagePicker, rightAligned(pickerWidth), bottom, pickerWidth,
          languageRowHeight);
}

void placePermissionRow(ConnectApp& app, platform::ui::View* line, platform::ui::View* button,
                        double bottom, double height) {
    place(app, line, margin, bottom, permissionLineWidth, height);
    place(app, button, rightAligned(permissionButtonWidth), bottom, permissionButtonWidth, height);
}

void placeActionsRow(ConnectApp& app, double bottom, double height) {
    place(app, app.findButton, margin, bottom, smallButtonWidth, height);
    place(app, app.checkButton, margin + smallButtonWidth + smallButtonGap, bottom,
          smallButtonWidth, height);
    place(app, app.setupButton, rightAligned(setupButtonWidth), bottom, setupButtonWidth, height);
}

void placeControls(ConnectApp& app, const RowHeights& rows, double contentHeight) {
    RowCursor cursor(contentHeight);
    placeTitleRow(app, cursor.takeRow(rows.title), rows.title);
    place(app, app.introLabel, margin, cursor.takeRow(rows.intro), fullTextWidth, rows.intro);
    placeLanguageRow(app, cursor.takeRow(languageRowHeight));
    placePermissionRow(app, app.screenLabel, app.screenButton, cursor.takeRow(rows.screen),
                       rows.screen);
    placePermissionRow(app, app.inputLabel, app.inputButton, cursor.takeRow(rows.control),
                       rows.control);
    place(app, app.helpLabel, margin, cursor.takeRow(rows.help), fullTextWidth, rows.help);
    const double agentRow = cursor.takeRow(rows.agent);
    place(app, app.agentLabel, margin, agentRow, fullTextWidth, rows.agent);
    if (app.pairingIndicator)
        place(app, app.pairingIndicator, rightAligned(pairingIndicatorWidth),
              agentRow + (rows.agent - pairingIndicatorHeight) / 2, pairingIndicatorWidth,
              pairingIndicatorHeight);
    placeActionsRow(app, cursor.takeRow(rows.actions), rows.actions);
}

void fillLanguagePicker(platform::ui::PopUpButton& picker) {
    picker.removeAllItems();
    picker.addItem(KCText(u"language.follow_system"_qs), u"system"_qs);
    picker.addSeparator();
    // Native names, never translated: a reader finds their own language whatever is shown.
    for (const QString& code : KCSupportedLocales())
        picker.addItem(KCLanguageName(code), code);
}

// The picker shows the stored setting rather than the language finally resolved (a stored
// language with an incomplete catalog still shows as chosen); a preview shows its language.
QString pickerSelection(bool previewOnly) {
    const QString setting = previewOnly ? KCResolvedLanguage : KCDisplaySetting();
    if (setting == u"system")
        return setting;
    return KCNormalizeLocale(setting).value_or(u"en"_qs);
}

void selectItemWithValue(platform::ui::PopUpButton& picker, const QString& value) {
    for (int index = 0; index < picker.itemCount(); ++index) {
        if (picker.itemValue(index) == value) {
            picker.selectItem(index);
            return;
        }
    }
}

} // namespace

platform::ui::Frame ConnectApp::layoutRect(double x, double y, double width, double height) {
    if (KCIsRTL())
        x = window->contentWidth() - x - width;
    return {x, y, width, height};
}

double ConnectApp::textHeightForKeys(const QStringList& keys, double width, double size,
                                     double minimum) {
    double height = minimum;
    for (const QString& key : keys)
        height = std::max(height, heightOfText(KCText(key), width, size));
    return height;
}

void ConnectApp::applyDirectionToView(platform::ui::View& view) {
    const bool rightToLeft = KCIsRTL();
    view.setRightToLeft(rightToLeft);
    if (view.isTextField())
        view.setTextAlignedRight(rightToLeft);
    for (platform::ui::View subview : view.subviews())
        applyDirectionToView(subview);
}

void ConnectApp::layoutLocalizedWindow() {
    // A hidden window is laid out when it is shown: measuring its texts loads the fonts and the
    // text shaping of the language, which a launcher at rest never needs.
    if (!previewOnly && window && !window->isVisible()) {
        layoutPending_ = true;
        return;
    }
    layOutNow();
}

void ConnectApp::layOutPendingWindow() {
    if (!layoutPending_)
        return;
    layOutNow();
    window->center();
}

void ConnectApp::layOutNow() {
    layoutPending_ = false;
    // Texts are measured, and drawn, in the faces of the active language.
    platform::ui::setTextLanguage(KCResolvedLanguage);
    const RowHeights rows = measureRows(*this);
    const double height = rows.contentHeight();
    // The content size comes first: mirrored positions are taken from the final width.
    window->setContentSize(contentWidth, height);
    placeControls(*this, rows, height);
    platform::ui::View content = window->contentView();
    applyDirectionToView(content);
}

void ConnectApp::applyLocalizedInterface() {
    introLabel->setText(KCText(u"window.setup_intro"_qs));
    languageLabel->setText(KCText(u"language.label"_qs));
    screenButton->setTitle(KCText(u"permission.screen_allow"_qs));
    inputButton->setTitle(KCText(u"permission.control_allow"_qs));
    findButton->setTitle(KCText(u"action.find_app"_qs));
    checkButton->setTitle(KCText(u"action.check_again"_qs));
    // Revealing the application would touch the real system, which a preview never does.
    findButton->setEnabled(!previewOnly);
    languagePicker->setAccessibilityLabel(KCText(u"language.label"_qs));
    fillLanguagePicker(*languagePicker);
    selectItemWithValue(*languagePicker, pickerSelection(previewOnly));
    layoutLocalizedWindow();
}
