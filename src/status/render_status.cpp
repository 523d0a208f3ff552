// What the setup window says, decided afresh at every rendering, and the publication of the
// permission state that goes with it.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "platform/ui/status_item.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "status/state_files.h"

#include <QCoreApplication>
#include <optional>

namespace {

using platform::ui::NamedColor;

struct Inputs {
    bool screen = false;
    bool input = false;
    // The desktop offers no remote control at all: control is not waiting for anyone's approval.
    bool controlUnavailable = false;
    bool both = false;
    bool ready = false;
    bool installed = false;
    bool paired = false;
};

// The control row's state: allowed, not available on this desktop, or waiting for approval.
QString controlLineKey(const Inputs& in) {
    if (in.input)
        return u"status.control_allowed"_qs;
    return in.controlUnavailable ? u"status.control_not_available"_qs
                                 : u"status.control_needs_approval"_qs;
}

// What the tray entry's tooltip says: ready, what still needs approval, or not linked yet.
QString statusItemKey(const Inputs& in, bool probeValid) {
    if (!in.installed)
        return u"install.title"_qs;
    if (!in.paired)
        return u"pair.setup_title"_qs;
    if (!probeValid)
        return u"status.checking"_qs;
    if (in.ready)
        return u"status.ready"_qs;
    if (!in.screen)
        return u"status.screen_needs_approval"_qs;
    if (!in.input)
        return controlLineKey(in);
    return u"status.connecting"_qs;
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

QString plainWindowTitle() {
    return u"Kestrova Connect"_qs;
}

// "Kestrova Connect — <text>" for the window title and the tray's tooltip. Their hosts lay a line
// out in the direction of its first letter, here the Latin name: in a right-to-left language a
// leading U+200F RIGHT-TO-LEFT MARK turns the whole line, so the name stands at the right and the
// text reads on from it.
QString withAppName(const QString& text) {
    const QString line = u"Kestrova Connect \u2014 "_qs + text;
    return KCIsRTL() ? u"\u200F"_qs + line : line;
}

void setLabel(platform::ui::Label* label, const QString& key) {
    if (label)
        label->setText(KCText(key));
}

void setColor(platform::ui::Label* label, NamedColor color) {
    if (label)
        label->setTextColor(color);
}

void setEnabled(platform::ui::Button* button, bool enabled) {
    if (button)
        button->setEnabled(enabled);
}

void setTitle(platform::ui::Button* button, const QString& key) {
    if (button)
        button->setTitle(KCText(key));
}

// Where the desktop cannot ask, or cannot remember what it was told, the help says so instead of
// asking for an approval that cannot come; once the screen is allowed it asks for it no more.
QString pendingHelpKey(platform::permissions::ConsentLimit limit, bool screenAllowed) {
    using platform::permissions::ConsentLimit;
    switch (limit) {
    case ConsentLimit::NoConsentService:
        return u"permission.portal_missing_help"_qs;
    case ConsentLimit::ConsentServiceWithoutScreenSharing:
        return u"permission.screen_sharing_backend_missing_help"_qs;
    case ConsentLimit::NothingRemembered:
        return u"permission.each_session_help"_qs;
    case ConsentLimit::ControlNotRemembered:
        return screenAllowed ? u"permission.control_each_session_screen_allowed_help"_qs
                             : u"permission.control_each_session_help"_qs;
    case ConsentLimit::NoRemoteControl:
        return screenAllowed ? u"permission.no_remote_control_screen_allowed_help"_qs
                             : u"permission.no_remote_control_help"_qs;
    case ConsentLimit::None:
        break;
    }
    return u"permission.pending_help"_qs;
}

// The previews of a Wayland desktop's help lines, which a preview never asks the desktop for.
platform::permissions::ConsentLimit previewLimit(const QString& previewState) {
    return previewState == u"no-control" ? platform::permissions::ConsentLimit::NoRemoteControl
                                         : platform::permissions::ConsentLimit::None;
}

QString previewOutcomeKey(const QString& previewState) {
    return previewState == u"refused" ? u"permission.dialog_refused_help"_qs : QString();
}

QString helpKey(const Inputs& in, platform::permissions::ConsentLimit limit,
                const QString& requestOutcomeKey) {
    if (in.both)
        return u"permission.granted_help"_qs;
    if (!requestOutcomeKey.isEmpty())
        return requestOutcomeKey;
    return pendingHelpKey(limit, in.screen);
}

// The buttons the window offers in the state just rendered; the control button is not shown at
// all where the desktop has no control to give.
struct Offered {
    bool screen;
    bool control;
    bool setup;
    bool controlShown;
};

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
void applyState(ConnectApp& app, const Offered& offered, const ShownLines& before) {
    describe(app.screenButton, lineText(app.screenLabel));
    describe(app.inputButton, lineText(app.inputLabel));
    announceChanges(app, before);
    setEnabled(app.screenButton, offered.screen);
    setEnabled(app.inputButton, offered.control);
    setEnabled(app.setupButton, offered.setup);
    if (app.inputButton)
        app.inputButton->setHidden(!offered.controlShown);
}

} // namespace

void ConnectApp::renderStatus() {
    const ShownLines before{lineText(screenLabel), lineText(inputLabel)};
    Inputs in;
    in.screen = probeValid && lastScreen;
    in.input = probeValid && lastInput;
    in.both = in.screen && in.input;
    const double now = secondsSinceEpoch();
    if (previewOnly) {
        online = previewState == u"ready";
    } else {
        const bool running = agent && agent->isRunning();
        online = connectionTest(readConnectionStatus(),
                                running ? std::optional(agent->processId()) : std::nullopt, now);
    }
    in.ready = in.both && online;

    setLabel(titleLabel, in.ready  ? u"status.ready"_qs
                         : in.both ? u"status.permissions_complete"_qs
                                   : u"window.setup_title"_qs);
    setColor(titleLabel, in.both ? NamedColor::SystemGreen : NamedColor::Label);
    if (window) {
        window->setTitle(in.ready ? withAppName(KCText(u"status.done_short"_qs))
                                  : plainWindowTitle());
    }
    setLabel(screenLabel,
             in.screen ? u"status.screen_allowed"_qs : u"status.screen_needs_approval"_qs);
    const auto limit =
        previewOnly ? previewLimit(previewState) : platform::permissions::services().consentLimit();
    in.controlUnavailable = limit == platform::permissions::ConsentLimit::NoRemoteControl;
    setLabel(inputLabel, controlLineKey(in));
    setColor(screenLabel, in.screen ? NamedColor::SystemGreen : NamedColor::SecondaryLabel);
    setColor(inputLabel, in.input ? NamedColor::SystemGreen : NamedColor::SecondaryLabel);
    // Where control cannot be asked for, its button is not offered, nor is it the next step.
    const bool controlAskable = platform::permissions::controlCanBeAsked(limit);
    // Applied once the lines are final: see applyState.
    Offered offered{!in.screen, !in.input && controlAskable, !installing && !previewOnly,
                    in.input || !in.controlUnavailable};
    setTitle(setupButton, !in.screen                    ? u"action.allow_screen"_qs
                          : !in.input && controlAskable ? u"action.allow_control"_qs
                                                        : u"action.keep_connected"_qs);
    setLabel(helpLabel,
             helpKey(in, limit, previewOnly ? previewOutcomeKey(previewState) : requestOutcomeKey));
    setLabel(agentLabel, online ? u"status.connected"_qs : u"status.connecting"_qs);
    if (!probeValid) {
        setLabel(titleLabel, u"status.checking"_qs);
        for (platform::ui::Label* label : {screenLabel, inputLabel}) {
            if (label)
                label->setText(u"\u2026"_qs);
        }
    }
    if (!runtimeErrorKey.isEmpty())
        setLabel(agentLabel, runtimeErrorKey);

    in.installed = isInstalled();
    // The path is fixed by the launch sequence; nothing is published before it.
    const bool folderRefused = !previewOnly && stateFolderRefused();
    if (!previewOnly && in.installed && !statePath.isEmpty() && !folderRefused) {
        const bool running = agent && agent->isRunning();
        const auto processAnswers = platform::permissions::services().currentAnswers();
        PublishedState state;
        state.screenRecording = in.screen;
        state.accessibility = in.input;
        state.permissionsChecked = probeValid;
        state.online = online;
        state.agentRunning = running;
        state.launcherPid = QCoreApplication::applicationPid();
        state.checkedAt = now;
        state.uiLanguage = KCResolvedLanguage;
        state.languageSetting = KCDisplaySetting();
        state.nativeProcessScreen = processAnswers.screenCapture;
        state.nativeProcessAccessibility = processAnswers.accessibility;
        publishPermissionState(statePath, state);
    }

    in.paired = isPaired();
    if (!in.paired) {
        setLabel(titleLabel, u"pair.setup_title"_qs);
        setColor(titleLabel, NamedColor::Label);
        setLabel(agentLabel, u"pair.not_linked_help"_qs);
        setTitle(setupButton, u"action.open_website"_qs);
    }
    // While a pairing run links this computer, the window says so rather than "not linked".
    const bool linking = pairTask && !previewOnly;
    if (linking && !in.paired)
        setLabel(agentLabel, u"status.connecting"_qs);
    showPairingIndicator(pairingIndicator, linking);
    if (!in.installed) {
        offered.screen = offered.control = false;
        setTitle(setupButton, u"action.install_open"_qs);
        setLabel(helpLabel, u"install.permissions_help"_qs);
        setLabel(titleLabel, u"install.title"_qs);
        setColor(titleLabel, NamedColor::Label);
        setLabel(agentLabel, u"install.help"_qs);
    }
    if (installing)
        setTitle(setupButton, u"status.installing"_qs);
    if (previewOnly)
        offered.screen = offered.control = false;
    if (folderRefused)
        setLabel(helpLabel, u"state.folder_refused_help"_qs);
    // The answer to the user's last press comes before what the line says otherwise.
    if (helpLabel && !unrevealedFolder.isEmpty())
        helpLabel->setText(
            KCTextNamingPath(u"install.reveal_unavailable_help"_qs, unrevealedFolder));
    applyState(*this, offered, before);
    if (statusItem())
        statusItem()->setToolTip(withAppName(KCText(statusItemKey(in, probeValid))));
}
