// The rules of what the window says, from the most general to the ones that override them: not
// installed comes before everything, then not linked, then a check under way.

#include "window/status_view.h"
#include "localization/catalog.h"
#include "localization/locale.h"

#include <optional>

namespace {

using platform::permissions::ConsentLimit;
using platform::ui::NamedColor;

bool bothAllowed(const StatusModel& model) {
    return model.screenAllowed && model.controlAllowed;
}

// The control row's state: allowed, not available on this desktop, or waiting for approval.
QString controlLineKey(const StatusModel& model) {
    if (model.controlAllowed)
        return u"status.control_allowed"_qs;
    return model.consentLimit == ConsentLimit::NoRemoteControl
               ? u"status.control_not_available"_qs
               : u"status.control_needs_approval"_qs;
}

// The states that the title and the tray's tooltip both name before anything else: not
// installed, not linked, a check under way, ready.
std::optional<QString> headlineKey(const StatusModel& model) {
    if (!model.installed)
        return u"install.title"_qs;
    if (!model.paired)
        return u"pair.setup_title"_qs;
    if (!model.checked)
        return u"status.checking"_qs;
    if (model.ready())
        return u"status.ready"_qs;
    return std::nullopt;
}

// What the tray entry's tooltip says: ready, what still needs approval, or not linked yet.
QString statusItemKey(const StatusModel& model) {
    if (const std::optional<QString> key = headlineKey(model))
        return *key;
    if (!model.screenAllowed)
        return u"status.screen_needs_approval"_qs;
    if (!model.controlAllowed)
        return controlLineKey(model);
    return u"status.connecting"_qs;
}

// Where the desktop cannot ask, or cannot remember what it was told, the help says so instead of
// asking for an approval that cannot come; once the screen is allowed it asks for it no more.
QString pendingHelpKey(ConsentLimit limit, bool screenAllowed) {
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

QString helpText(const StatusModel& model) {
    // The answer to the user's last press comes before what the line says otherwise.
    if (!model.unrevealedFolder.isEmpty())
        return KCTextNamingPath(u"install.reveal_unavailable_help"_qs, model.unrevealedFolder);
    if (model.stateFolderRefused)
        return KCText(u"state.folder_refused_help"_qs);
    if (!model.installed)
        return KCText(u"install.permissions_help"_qs);
    if (bothAllowed(model))
        return KCText(u"permission.granted_help"_qs);
    if (!model.requestOutcomeKey.isEmpty())
        return KCText(model.requestOutcomeKey);
    return KCText(pendingHelpKey(model.consentLimit, model.screenAllowed));
}

QString titleKey(const StatusModel& model) {
    if (const std::optional<QString> key = headlineKey(model))
        return *key;
    return bothAllowed(model) ? u"status.permissions_complete"_qs : u"window.setup_title"_qs;
}

QString receiverLineKey(const StatusModel& model) {
    if (!model.installed)
        return u"install.help"_qs;
    if (!model.paired)
        return model.linking ? u"status.connecting"_qs : u"pair.not_linked_help"_qs;
    if (!model.runtimeErrorKey.isEmpty())
        return model.runtimeErrorKey;
    return model.online ? u"status.connected"_qs : u"status.connecting"_qs;
}

QString setupTitleKey(const StatusModel& model, bool controlAskable) {
    if (model.installing)
        return u"status.installing"_qs;
    if (!model.installed)
        return u"action.install_open"_qs;
    if (!model.paired)
        return u"action.open_website"_qs;
    if (!model.screenAllowed)
        return u"action.allow_screen"_qs;
    return !model.controlAllowed && controlAskable ? u"action.allow_control"_qs
                                                   : u"action.keep_connected"_qs;
}

} // namespace

// Its host lays the line out in the direction of its first letter, here the Latin name: in a
// right-to-left language a leading U+200F RIGHT-TO-LEFT MARK turns the whole line, so the name
// stands at the right and the text reads on from it.
QString withAppName(const QString& text) {
    const QString line = u"Kestrova Connect \u2014 "_qs + text;
    return KCIsRTL() ? u"\u200F"_qs + line : line;
}

QString statusItemToolTip(const StatusModel& model) {
    return withAppName(KCText(statusItemKey(model)));
}

StatusView statusView(const StatusModel& model) {
    StatusView view;
    const bool both = bothAllowed(model);
    view.title = KCText(titleKey(model));
    view.titleColor = both && model.installed && model.paired && model.checked
                          ? NamedColor::SystemGreen
                          : NamedColor::Label;
    view.windowTitle =
        model.ready() ? withAppName(KCText(u"status.done_short"_qs)) : u"Kestrova Connect"_qs;
    // While a check is under way the lines wait for it, in the colours of the last answers.
    view.screenLine = !model.checked        ? u"\u2026"_qs
                      : model.screenAllowed ? KCText(u"status.screen_allowed"_qs)
                                            : KCText(u"status.screen_needs_approval"_qs);
    view.controlLine = model.checked ? KCText(controlLineKey(model)) : u"\u2026"_qs;
    view.screenColor = model.screenAllowed ? NamedColor::SystemGreen : NamedColor::SecondaryLabel;
    view.controlColor = model.controlAllowed ? NamedColor::SystemGreen : NamedColor::SecondaryLabel;
    view.help = helpText(model);
    view.receiverLine = KCText(receiverLineKey(model));
    // Where control cannot be asked for, its button is not offered, nor is it the next step.
    const bool controlAskable = platform::permissions::controlCanBeAsked(model.consentLimit);
    view.setupTitle = KCText(setupTitleKey(model, controlAskable));
    const bool asks = model.installed && !model.preview;
    view.screenOffered = asks && !model.screenAllowed;
    view.controlOffered = asks && !model.controlAllowed && controlAskable;
    view.controlShown = model.controlAllowed || model.consentLimit != ConsentLimit::NoRemoteControl;
    view.setupOffered = !model.installing && !model.preview;
    view.linking = model.linking;
    view.statusItemToolTip = statusItemToolTip(model);
    return view;
}
