// The setup window and the tray entry showing a StatusView, and a screen reader told what
// changed.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "platform/ui/status_item.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "window/status_view.h"

#include <optional>

namespace {

void setText(platform::ui::Label* label, const QString& text, platform::ui::NamedColor color) {
    if (!label)
        return;
    label->setText(text);
    label->setTextColor(color);
}

void setEnabled(platform::ui::Button* button, bool enabled) {
    if (button)
        button->setEnabled(enabled);
}

void showPairingIndicator(platform::ui::ProgressIndicator* indicator, bool linking) {
    if (!indicator || indicator->isAnimating() == linking)
        return;
    if (!linking) {
        indicator->stopAnimation();
        return;
    }
    indicator->setAccessibilityLabel(KCText(u"status.connecting"_qs));
    indicator->startAnimation();
}

QString lineText(platform::ui::Label* label) {
    return label ? label->text() : QString();
}

void describe(platform::ui::Button* button, const QString& description) {
    if (button)
        button->setAccessibilityDescription(description);
}

// What the two permission lines said before this rendering.
struct ShownLines {
    QString screen;
    QString control;
};

// Whether a permission line tells the permission allowed, in the active language; none for the
// ellipsis of a check under way, or for a line left from the language before a switch.
std::optional<bool> toldAllowed(const QString& line, const QString& allowedKey,
                                const QString& needsKey) {
    if (line == KCText(allowedKey))
        return true;
    if (line == KCText(needsKey))
        return false;
    return std::nullopt;
}

bool changedState(const QString& before, const QString& now, const QString& allowedKey,
                  const QString& needsKey) {
    const auto was = toldAllowed(before, allowedKey, needsKey);
    const auto is = toldAllowed(now, allowedKey, needsKey);
    return was && is && *was != *is;
}

// A permission whose state changed while the window is shown is told to a screen reader once,
// wherever the focus stands.
void announceChanges(ConnectApp& app, const ShownLines& before) {
    if (!app.window || !app.window->isVisible())
        return;
    QStringList changed;
    const ShownLines now{lineText(app.screenLabel), lineText(app.inputLabel)};
    if (changedState(before.screen, now.screen, u"status.screen_allowed"_qs,
                     u"status.screen_needs_approval"_qs))
        changed << now.screen;
    if (changedState(before.control, now.control, u"status.control_allowed"_qs,
                     u"status.control_needs_approval"_qs))
        changed << now.control;
    if (!changed.isEmpty())
        app.window->announce(changed.join(u'\n'));
}

// A screen reader hears each permission's state with its button. The descriptions change before
// any button is disabled, so that the focus leaves a button that no longer applies with its
// new state told.
void applyState(ConnectApp& app, const StatusView& view, const ShownLines& before) {
    describe(app.screenButton, lineText(app.screenLabel));
    describe(app.inputButton, lineText(app.inputLabel));
    announceChanges(app, before);
    setEnabled(app.screenButton, view.screenOffered);
    setEnabled(app.inputButton, view.controlOffered);
    setEnabled(app.setupButton, view.setupOffered);
    if (app.inputButton)
        app.inputButton->setHidden(!view.controlShown);
}

} // namespace

void ConnectApp::showStatus(const StatusView& view) {
    const ShownLines before{lineText(screenLabel), lineText(inputLabel)};
    setText(titleLabel, view.title, view.titleColor);
    if (window)
        window->setTitle(view.windowTitle);
    setText(screenLabel, view.screenLine, view.screenColor);
    setText(inputLabel, view.controlLine, view.controlColor);
    if (setupButton)
        setupButton->setTitle(view.setupTitle);
    if (helpLabel)
        helpLabel->setText(view.help);
    if (agentLabel)
        agentLabel->setText(view.receiverLine);
    showPairingIndicator(pairingIndicator, view.linking);
    applyState(*this, view, before);
    if (statusItem())
        statusItem()->setToolTip(view.statusItemToolTip);
}

void ConnectApp::showToolTip(const StatusModel& model) {
    if (statusItem())
        statusItem()->setToolTip(statusItemToolTip(model));
}
