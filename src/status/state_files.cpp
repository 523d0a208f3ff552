/*
 * Reads the receiver's connection status and writes the launcher's permission state.
 * ConnectApp::renderStatus reads first, works out from the result whether it is online, then fills
 * a PublishedState that becomes JSON and replaces the file at the given path. The connection test
 * and checkedAt share one secondsSinceEpoch value per rendering.
 */
#include "status/state_files.h"

#include "build_settings.h"
#include "launcher/instance.h"
#include "platform/files.h"
#include "platform/json.h"

#include <QDateTime>
#include <QJsonDocument>

QJsonObject readConnectionStatus() {
    if (stateFolderRefused())
        return {};
    const QString path = homeStateDirectory() + u"/connection-status.json"_qs;
    return platform::json::readObjectFileCached(path).value_or(QJsonObject());
}

QJsonObject permissionStateDocument(const PublishedState& state) {
    // ready is derived here, not passed in: both permissions allowed but online false gives ready
    // false. native_process_accessibility is written as the number 1 or 0, unlike its boolean
    // neighbours.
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

// Does not check the folder itself; the caller rules out a refused folder and an empty path first.
bool publishPermissionState(const QString& path, const PublishedState& state) {
    const QByteArray bytes =
        QJsonDocument(permissionStateDocument(state)).toJson(QJsonDocument::Indented);
    return platform::files::writeAtomicallyPrivate(path, bytes);
}

double secondsSinceEpoch() {
    // Dividing by a double keeps the milliseconds: 1500 becomes 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
