#include "localization/catalog.h"

#include "build_settings.h"
#include "localization/locale.h"
#include "platform/bundle.h"
#include "platform/json.h"
#include "platform/log.h"

#include <QHash>
#include <QJsonArray>
#include <algorithm>

// Consulted on each catalog read, so it has to be set before the locale is configured; a later
// change leaves the active catalog as it is until the next KCConfigureLocale.
std::optional<QString> KCLocaleDirectoryOverride;

namespace {

// One text of the built-in catalog. The tables are vectors of these because a QJsonObject orders
// its members by key and would lose the order of definition.
struct Entry {
    // Points at a string literal, so it stays valid when entries are copied or moved. The keys are
    // plain ASCII, which is why they are converted with fromLatin1.
    const char* key;
    QString text;
};

// Put together at run time because the host name comes from the build settings and cannot be part
// of a literal in the table.
QString confirmBody() {
    return QStringLiteral("Continue only if you just requested this link at ") +
           QString::fromUtf8(build_settings::setupWebsiteHost) +
           QStringLiteral(". Your account will be able to access this Mac. The receiver will start "
                          "at login; you can disable startup in My devices.");
}

// The base table, which also defines what a translation must contain. Adding a key here makes each
// catalog file that lacks it incomplete, and KCConfigureLocale then shows English for that whole
// language, not just for the new text. Keys must be unique: a repeated one would be listed twice
// by KCEnglishKeys, while KCEnglishCatalog would keep only the later text.
std::vector<Entry> englishEntries() {
    return {
        {"window.setup_title", u"Set up this Mac"_qs},
        {"window.setup_intro", u"Two permissions let you view and control this Mac. macOS will "
                               "ask for your approval."_qs},
        {"permission.screen_allow", u"Allow screen sharing"_qs},
        {"permission.control_allow", u"Allow control"_qs},
        {"permission.help_initial", u"In Settings, enable Kestrova Remote MCP. If macOS requests "
                                    "Quit & Reopen, accept it and return here."_qs},
        {"action.find_app", u"Find the app"_qs},
        {"action.check_again", u"Check again"_qs},
        {"install.open_app_title", u"Open the app from Applications"_qs},
        {"install.open_app_help", u"Open Kestrova Remote MCP from Applications. If it does not "
                                  "open, try again after closing the installer."_qs},
        {"install.manual_title", u"Installation needs your help"_qs},
        {"install.manual_help", u"Drag Kestrova Remote MCP into Applications, then open it there. "
                                "Your existing app and device connection are kept."_qs},
        {"pair.confirm_title", u"Link this Mac to your account?"_qs},
        {"pair.confirm_body", confirmBody()},
        {"action.connect", u"Connect"_qs},
        {"action.cancel", u"Cancel"_qs},
        {"action.ok", u"OK"_qs},
        {"pair.failure_title", u"Could not complete the connection"_qs},
        {"pair.failure_body", u"Return to the website and generate a new connection link. Check "
                              "your internet connection and try again."_qs},
        {"runtime.missing", u"Connection files are missing. Your device connection has not been "
                            "changed."_qs},
        {"runtime.start_failed", u"The connection service could not start. Close and reopen "
                                 "Kestrova Connect, then try again."_qs},
        {"status.ready", u"Done \u2014 this Mac is ready \u2713"_qs},
        {"status.permissions_complete", u"Permissions complete \u2713"_qs},
        {"status.done_short", u"Done \u2713"_qs},
        {"status.screen_allowed", u"1. Screen sharing \u2014 Allowed \u2713"_qs},
        {"status.screen_needs_approval", u"1. Screen sharing \u2014 Needs approval"_qs},
        {"status.control_allowed", u"2. Control \u2014 Allowed \u2713"_qs},
        {"status.control_needs_approval", u"2. Control \u2014 Needs approval"_qs},
        {"action.allow_screen", u"Start: allow screen sharing"_qs},
        {"action.allow_control", u"Next: allow control"_qs},
        {"action.keep_connected", u"Done \u2014 keep connected"_qs},
        {"permission.granted_help", u"Both permissions are enabled. You can close this window; "
                                    "the receiver stays active."_qs},
        {"permission.pending_help", u"Enable Kestrova Remote MCP in Settings. This window updates "
                                    "automatically. Accept Quit & Reopen if macOS asks."_qs},
        {"status.connected", u"Connected. Closing this window keeps the connection active."_qs},
        {"status.connecting", u"Connecting to your account\u2026"_qs},
        {"status.checking", u"Checking permissions\u2026"_qs},
        {"pair.setup_title", u"Connect this Mac to your account"_qs},
        {"pair.not_linked_help", u"Not linked yet. Open the website, sign in and choose Add "
                                 "device, then Connect Mac app."_qs},
        {"action.open_website", u"Open website to connect"_qs},
        {"action.install_open", u"Install and open"_qs},
        {"install.permissions_help", u"Install the app first. Permission approval is available "
                                     "only from the installed copy."_qs},
        {"install.title", u"Install Kestrova Connect"_qs},
        {"install.help", u"Click Install and open. If already installed, your existing app "
                         "opens."_qs},
        {"status.installing", u"Installing\u2026"_qs},
        {"language.label", u"Display language"_qs},
        {"language.follow_system", u"Follow macOS language"_qs},
    };
}

// Takes the place of confirmBody on Linux builds, through the "pair.confirm_body" entry of the
// replacement table.
QString linuxConfirmBody() {
    return QStringLiteral("Continue only if you just requested this link at ") +
           QString::fromUtf8(build_settings::setupWebsiteHost) +
           QStringLiteral(". Your account will be able to access this computer. The receiver will "
                          "start when you log in; you can disable startup in My devices.");
}

// The texts that speak of the system itself, as a Linux desktop user reads them: this computer,
// the desktop's own consent, the Applications folder in the home folder.
QHash<QString, QString> linuxEnglishTexts() {
    // Replaces texts under keys that englishEntries already defines. A key found only here would
    // be ignored, because the merge walks the base entries and looks each one up; wholly new keys
    // belong in linuxOnlyEntries. Base keys left out here, such as "action.cancel", keep their
    // common text.
    return {
        {"window.setup_title", u"Set up this computer"_qs},
        {"window.setup_intro",
         u"Two permissions let you view and control this computer. Your desktop may ask for your approval."_qs},
        {"permission.help_initial",
         u"When your desktop asks, allow Kestrova Remote MCP to share the screen and to control this computer, then return here."_qs},
        {"install.open_app_title", u"Open the app from your Applications folder"_qs},
        {"install.open_app_help",
         u"Open Kestrova Remote MCP from the Applications folder in your home folder. If it does not open, try again after closing the installer."_qs},
        {"install.manual_help",
         u"Move Kestrova Remote MCP into the Applications folder in your home folder, then open it there. Your existing app and device connection are kept."_qs},
        {"pair.confirm_title", u"Link this computer to your account?"_qs},
        {"status.ready", u"Done \u2014 this computer is ready \u2713"_qs},
        {"permission.pending_help",
         u"Allow Kestrova Remote MCP when your desktop asks to share the screen or to control this computer. This window updates automatically."_qs},
        {"pair.setup_title", u"Connect this computer to your account"_qs},
        {"pair.not_linked_help",
         u"Not linked yet. Open the website, sign in and choose Add device, then Connect this computer."_qs},
        {"language.follow_system", u"Follow system language"_qs},
        {"pair.confirm_body", linuxConfirmBody()},
    };
}

// What a Linux desktop may not do for the two permissions, explained in the help line, and the
// control row of a desktop without remote control.
std::vector<Entry> linuxOnlyEntries() {
    return {
        {"permission.portal_missing_help",
         u"This desktop has no portal service (xdg-desktop-portal) to approve screen sharing and control. Install it, or sign in to an X11 session, then return here."_qs},
        {"permission.each_session_help",
         u"This desktop cannot remember approval for screen sharing or control. Both will be confirmed on this computer each time a session starts."_qs},
        {"permission.control_each_session_help",
         u"Allow screen sharing when your desktop asks. This desktop cannot remember approval for control: it will be confirmed on this computer each time a session starts."_qs},
        {"state.folder_refused_help",
         u"The folder ~/.kestrova-remote is not used: another user owns it or others can change it. Make it yours alone, then reopen Kestrova Connect."_qs},
        {"permission.no_remote_control_help",
         u"Allow screen sharing when your desktop asks. This desktop offers no remote control through its portal. To control this computer too, sign in to another desktop, such as GNOME or KDE Plasma, or to an X11 session."_qs},
        {"permission.no_remote_control_screen_allowed_help",
         u"Screen sharing is allowed. This desktop offers no remote control through its portal. To control this computer too, sign in to another desktop, such as GNOME or KDE Plasma, or to an X11 session."_qs},
        {"permission.control_each_session_screen_allowed_help",
         u"Screen sharing is allowed. This desktop cannot remember approval for control. It will be confirmed on this computer each time a session starts."_qs},
        {"permission.dialog_cancelled_help",
         u"Your desktop's dialog was cancelled, so nothing was allowed. To continue, press the button again and allow the request in the dialog."_qs},
        {"permission.dialog_refused_help",
         u"Your desktop refused the request or could not ask. Press the button again; if it refuses again, sign in to another desktop or to an X11 session."_qs},
        {"permission.screen_sharing_backend_missing_help",
         u"The portal service runs, but no screen-sharing backend for this desktop is running. Install the one for your desktop (for example xdg-desktop-portal-wlr, xdg-desktop-portal-gnome or xdg-desktop-portal-kde), or sign in to an X11 session, then return here."_qs},
        {"status.control_not_available", u"2. Control \u2014 Not available on this desktop"_qs},
        {"install.reveal_unavailable_help",
         u"No file manager could show the app. It is in this folder: %@"_qs},
    };
}

// The single source for both the key list and the English catalog, so the two cannot disagree.
// Replacements change texts in place and keep the order; the Linux-only entries follow at the end.
std::vector<Entry> englishEntriesForThisSystem() {
    std::vector<Entry> entries = englishEntries();
    // Without the Linux texts the base table is the complete catalog, and its key set has no
    // Linux-only members.
    if (!build_settings::linuxTexts)
        return entries;
    const QHash<QString, QString> replacements = linuxEnglishTexts();
    // The second argument of value() is the entry's present text, so an entry without a
    // replacement is assigned what it already had.
    for (Entry& entry : entries)
        entry.text = replacements.value(QString::fromLatin1(entry.key), entry.text);
    // The loop keeps the returned temporary vector alive until it ends, so its entries can be
    // moved from instead of copied.
    for (Entry& entry : linuxOnlyEntries())
        entries.push_back(std::move(entry));
    return entries;
}

// Takes the list by value, so sorting leaves the caller's list untouched. Sorted output makes
// reports comparable whatever order the keys were collected in.
QJsonArray sortedArray(QStringList list) {
    // UTF-8 bytes sort in code-point order; UTF-16 units would not above U+FFFF.
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return QJsonArray::fromStringList(list);
}

// A text of spaces or line breaks alone counts as blank. toString() gives an empty string for a
// value that is not a string, so such a value would be blank too; the report tests the type first.
bool isBlank(const QJsonValue& value) {
    return value.toString().trimmed().isEmpty();
}

} // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const QStringList& KCEnglishKeys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const Entry& entry : englishEntriesForThisSystem())
            list.append(QString::fromLatin1(entry.key));
        return list;
    }();
    return keys;
}

// Holds the same entries as KCEnglishKeys but ordered by key. It serves for membership tests and
// as the active catalog when a translation cannot be used.
const QJsonObject& KCEnglishCatalog() {
    static const QJsonObject catalog = [] {
        QJsonObject object;
        for (const Entry& entry : englishEntriesForThisSystem())
            object.insert(QString::fromLatin1(entry.key), entry.text);
        return object;
    }();
    return catalog;
}

// Worked out anew on each call rather than cached, so an override set after an earlier call still
// takes effect.
QString KCLocaleDirectory() {
    if (KCLocaleDirectoryOverride)
        return *KCLocaleDirectoryOverride;
    return platform::Bundle::main().resourcesPath + u"/Localizations"_qs;
}

// Asked again at every activation of the launcher: a catalog that has not changed since it was
// last read is not read again (the object it gives is shared with the active catalog).
std::optional<QJsonObject> KCRawCatalog(const QString& code) {
    return platform::json::readObjectFileCached(KCLocaleDirectory() + u'/' + code + u".json"_qs);
}

// Reads the file for the report and drops the contents. Code that goes on to use the catalog
// should read it once and call KCCatalogReportOf, as KCConfigureLocale does.
QJsonObject KCCatalogReport(const QString& code) {
    return KCCatalogReportOf(code, KCRawCatalog(code));
}

// Sorts differences into three lists. For a file with "action.ok" set to a single space, no
// "action.cancel" and an unknown "foo", the report has "action.ok" invalid, "action.cancel"
// missing, "foo" extra and complete 0. Without a file, each English key is missing and the other
// two lists stay empty.
QJsonObject KCCatalogReportOf(const QString& code, const std::optional<QJsonObject>& file) {
    const QJsonObject& english = KCEnglishCatalog();
    QStringList missing, extra, invalid;
    for (const QString& key : KCEnglishKeys()) {
        // The default iterator only fills the gap when there is no file; the test below checks the
        // file first, so it is never compared or dereferenced.
        const auto member = file ? file->constFind(key) : QJsonObject::const_iterator();
        if (!file || member == file->constEnd())
            missing.append(key);
        else if (!member->isString() || isBlank(*member))
            invalid.append(key);
    }
    if (file) {
        // Unknown names matter as much as absent ones: a single extra key makes the file
        // incomplete and keeps it from being activated.
        for (const QString& name : file->keys()) {
            if (!english.contains(name))
                extra.append(name);
        }
    }
    const bool complete = file && missing.isEmpty() && extra.isEmpty() && invalid.isEmpty();
    // "complete" must stay a number. KCConfigureLocale reads it with toInt(), which gives 0 for a
    // JSON boolean, so storing true here would make it reject each translation.
    return QJsonObject{{"locale", code},
                       {"complete", complete ? 1 : 0},
                       {"missing", sortedArray(missing)},
                       {"extra", sortedArray(extra)},
                       {"invalid", sortedArray(invalid)}};
}

// Looks up one text and, on first use, sets up the language from the stored display setting.
QString KCText(const QString& key) {
    // Empty means not configured yet: KCConfigureLocale leaves either a complete file or the
    // built-in English, neither of which is empty, so this branch does not repeat after it has
    // run.
    if (KCActiveCatalog.isEmpty())
        KCConfigureLocale(std::nullopt);
    const auto found = KCActiveCatalog.constFind(key);
    // An activated catalog has exactly the keys of the English one, so a miss points to a key that
    // the tables above do not define for this build, not to a gap in a translation.
    if (found == KCActiveCatalog.constEnd()) {
        platform::logLine(QStringLiteral("Connect missing localization key: %1").arg(key));
        return QString();
    }
    // The completeness check let only string values through, so the conversion cannot turn another
    // type into an empty text.
    return found->toString();
}

QString KCTextNamingPath(const QString& key, const QString& path) {
    QString text = KCText(key);
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE.
    return text.replace(u"%@"_qs, u'\u2066' + path + u'\u2069');
}
