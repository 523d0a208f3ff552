/*
 * Reads the receiver's connection status and writes the launcher's own permission state, both as
 * JSON objects. For publishing, the state becomes a document, the document becomes bytes, and the
 * bytes replace the file in one atomic write. The bytes come from a cached print split around the
 * check time, so a refresh that changes nothing else only joins three pieces.
 */
#include "status/state_files.h"

#include "build_settings.h"
#include "launcher/instance.h"
#include "platform/files.h"
#include "platform/json.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>

// A refused state folder and a file that yields no object both give an empty object, which the
// connection test counts as offline.
QJsonObject readConnectionStatus() {
    if (stateFolderRefused())
        return {};
    const QString path = homeStateDirectory() + u"/connection-status.json"_qs;
    return platform::json::readObjectFileCached(path).value_or(QJsonObject());
}

QJsonObject permissionStateDocument(const PublishedState& state) {
    return QJsonObject{
        {"schema", 2},
        {"bundle_id", QString::fromUtf8(build_settings::receiverBundleIdentifier)},
        {"app", "Kestrova Remote MCP"},
        {"native_launcher", true},
        {"screen_recording", state.screenRecording},
        {"accessibility", state.accessibility},
        {"permissions_checked", state.permissionsChecked},
        {"ready", state.screenRecording && state.accessibility && state.online},
        {"online", state.online},
        {"agent_running", state.agentRunning},
        {"pid", state.launcherPid},
        {"checked_at", state.checkedAt},
        {"app_version", QString::fromUtf8(build_settings::applicationVersion)},
        {"ui_language", state.uiLanguage},
        {"language_setting", state.languageSetting},
        {"menu_bar_icon", false},
        {"native_process_screen", state.nativeProcessScreen},
        {"native_process_accessibility", state.nativeProcessAccessibility ? 1 : 0},
    };
}

namespace {

// A number as QJsonDocument prints it.
QByteArray jsonNumber(double value) {
    // JSON has no infinity or NaN, so those become null; other values get the shortest digits that
    // read back the same.
    return std::isfinite(value) ? QByteArray::number(value, 'g', QLocale::FloatingPointShortest)
                                : QByteArray("null");
}

// The printed document around its time, the one member that changes at every refresh: the rest
// is printed again only when another member changes.
struct PrintedAroundTime {
    PublishedState timeless;
    QByteArray before, after;
    bool valid = false;
};

PrintedAroundTime printedAroundTime(PublishedState timeless) {
    // The zero makes the printed field predictable, so the search below can find it.
    timeless.checkedAt = 0;
    const QByteArray whole =
        QJsonDocument(permissionStateDocument(timeless)).toJson(QJsonDocument::Indented);
    const QByteArray field = "\n    \"checked_at\": 0,";
    const qsizetype at = whole.indexOf(field);
    if (at < 0)
        return {timeless, {}, {}, false};
    // The field ends in "0,": stepping back two from its end lands on the zero, which is cut out
    // while the comma stays in the second half.
    const qsizetype valueAt = at + field.size() - 2;
    return {timeless, whole.left(valueAt), whole.mid(valueAt + 1), true};
}

} // namespace

QByteArray permissionStateBytes(const PublishedState& state) {
    static PrintedAroundTime printed;
    PublishedState timeless = state;
    timeless.checkedAt = 0;
    // Equality is tested with both times at zero; otherwise each new time would force a reprint.
    if (!printed.valid || !(printed.timeless == timeless))
        printed = printedAroundTime(timeless);
    // Without a split, the whole document is printed with its real time.
    if (!printed.valid)
        return QJsonDocument(permissionStateDocument(state)).toJson(QJsonDocument::Indented);
    return printed.before + jsonNumber(state.checkedAt) + printed.after;
}

bool publishPermissionState(const QString& path, const PublishedState& state) {
    return platform::files::writeAtomicallyPrivate(path, permissionStateBytes(state));
}

double secondsSinceEpoch() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
