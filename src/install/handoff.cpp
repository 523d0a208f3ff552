// The setup button's next step, the hand-off to the installed copy, and revealing the bundle.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/instance_lock.h"
#include "platform/permissions.h"
#include "platform/workspace.h"
#include "window/alerts.h"

#include <QFileInfo>

namespace {

// How long a copy just installed may take to hold the instance lock, in quarter seconds.
constexpr double takeOverStepSeconds = 0.25;
constexpr int takeOverSteps = 40;

// A copy that this launcher has just installed gets the time to take over before the install
// lock goes with this process: an uninstall that waited for the install then finds the new
// launcher running and stops it, instead of removing under a launcher still starting.
void terminateOnceTakenOver(const QPointer<ConnectApp>& self, int stepsLeft) {
    if (!self)
        return;
    const bool takenOver = self->installLock < 0 || stepsLeft <= 0 ||
                           platform::instance_lock::holderOf(instanceLockPath());
    if (!takenOver) {
        platform::dispatch::after(takeOverStepSeconds, [self, stepsLeft] {
            terminateOnceTakenOver(self, stepsLeft - 1);
        });
        return;
    }
    if (auto* application = platform::Application::shared())
        application->terminate();
}

} // namespace

void ConnectApp::continueSetup() {
    if (!isInstalled())
        installAndOpen();
    else if (!isPaired())
        openWebsite();
    else if (!probeValid)
        refresh();
    else if (!lastScreen)
        requestScreen();
    else if (!lastInput && platform::permissions::controlCanBeAsked(
                               platform::permissions::services().consentLimit()))
        requestInput();
    else
        closeWindow();
}

void ConnectApp::openInstalledApp(const QString& bundlePath) {
    QPointer<ConnectApp> self(this);
    platform::workspace::shared().openApplication(
        bundlePath, {u"--permissions"_qs}, [self](bool running) {
            if (!self)
                return;
            if (running) {
                terminateOnceTakenOver(self, takeOverSteps);
                return;
            }
            self->installing = false;
            self->renderStatus();
            runCatalogAlert(*self, u"install.open_app_title"_qs, u"install.open_app_help"_qs,
                            {u"action.ok"_qs});
        });
}

// Each reveal may open a window of the file manager: presses while one is under way (a held key,
// a double click, an impatient user) start nothing more. The workspace answers within a bounded
// time, so a file manager that hangs does not keep the button from working for good.
void ConnectApp::revealApp() {
    if (revealing)
        return;
    revealing = true;
    const QString bundlePath = platform::Bundle::main().bundlePath;
    WeakConnectApp weakSelf(this);
    platform::workspace::shared().revealFile(
        bundlePath, [weakSelf, bundlePath](platform::workspace::RevealOutcome outcome) {
            if (!weakSelf)
                return;
            weakSelf->revealing = false;
            if (outcome == platform::workspace::RevealOutcome::NotShown) {
                weakSelf->unrevealedFolder = QFileInfo(bundlePath).absolutePath();
                weakSelf->renderStatus();
            }
        });
}
