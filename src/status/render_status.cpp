// What the launcher knows of its state, gathered into the model that the window shows, and the
// publication of the permission state that goes with it.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "localization/locale.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "status/state_files.h"
#include "window/status_view.h"

#include <QCoreApplication>
#include <optional>

namespace {

// The previews of a Wayland desktop's help lines, which a preview never asks the desktop for.
platform::permissions::ConsentLimit previewLimit(const QString& previewState) {
    return previewState == u"no-control" ? platform::permissions::ConsentLimit::NoRemoteControl
                                         : platform::permissions::ConsentLimit::None;
}

QString previewOutcomeKey(const QString& previewState) {
    return previewState == u"refused" ? u"permission.dialog_refused_help"_qs : QString();
}

} // namespace

StatusModel ConnectApp::statusModel(double now) {
    StatusModel model;
    model.preview = previewOnly;
    model.checked = probeValid;
    model.screenAllowed = probeValid && lastScreen;
    model.controlAllowed = probeValid && lastInput;
    if (previewOnly) {
        online = previewState == u"ready";
    } else {
        online = connectionTest(readConnectionStatus(), receiver_.processId(), now);
    }
    model.online = online;
    model.consentLimit =
        previewOnly ? previewLimit(previewState) : platform::permissions::services().consentLimit();
    model.requestOutcomeKey = previewOnly ? previewOutcomeKey(previewState) : requestOutcomeKey;
    model.runtimeErrorKey = receiver_.errorKey();
    model.installed = isInstalled();
    model.paired = isPaired();
    model.installing = installing;
    model.linking = pairTask && !previewOnly;
    model.stateFolderRefused = !previewOnly && stateFolderRefused();
    model.unrevealedFolder = unrevealedFolder;
    return model;
}

// The path is fixed by the launch sequence; nothing is published before it.
void ConnectApp::publishStatus(const StatusModel& model, double now) {
    if (model.preview || !model.installed || statePath.isEmpty() || model.stateFolderRefused)
        return;
    const auto processAnswers = platform::permissions::services().currentAnswers();
    PublishedState state;
    state.screenRecording = model.screenAllowed;
    state.accessibility = model.controlAllowed;
    state.permissionsChecked = model.checked;
    state.online = model.online;
    state.agentRunning = receiver_.isRunning();
    state.launcherPid = QCoreApplication::applicationPid();
    state.checkedAt = now;
    state.uiLanguage = KCResolvedLanguage;
    state.languageSetting = KCDisplaySetting();
    state.nativeProcessScreen = processAnswers.screenCapture;
    state.nativeProcessAccessibility = processAnswers.accessibility;
    publishPermissionState(statePath, state);
}

void ConnectApp::renderStatus() {
    const double now = secondsSinceEpoch();
    const StatusModel model = statusModel(now);
    publishStatus(model, now);
    // A launcher at rest has no window: only the tray entry's tooltip tells the state.
    if (window)
        showStatus(statusView(model));
    else
        showToolTip(model);
}
