// The setup button's next step, the hand-off to the installed copy, and revealing the bundle.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/ui/alert.h"
#include "platform/workspace.h"

void ConnectApp::continueSetup() {
    if (!isInstalled())
        installAndOpen();
    else if (!isPaired())
        openWebsite();
    else if (!probeValid)
        refresh();
    else if (!lastScreen)
        requestScreen();
    else if (!lastInput)
        requestInput();
    else
        closeWindow();
}

namespace {

void showOpenAppAlert(ConnectApp& app) {
    platform::ui::Alert alert;
    alert.setMessageText(KCText(u"install.open_app_title"_qs));
    alert.setInformativeText(KCText(u"install.open_app_help"_qs));
    alert.addButton(KCText(u"action.ok"_qs));
    app.prepareAlert(alert);
    alert.runModal();
}

} // namespace

void ConnectApp::openInstalledApp(const QString& bundlePath) {
    QPointer<ConnectApp> self(this);
    platform::workspace::shared().openApplication(
        bundlePath, {u"--permissions"_qs}, [self](bool running) {
            if (!self)
                return;
            if (running) {
                if (auto* application = platform::Application::shared())
                    application->terminate();
                return;
            }
            self->installing = false;
            self->renderStatus();
            showOpenAppAlert(*self);
        });
}

void ConnectApp::revealApp() {
    platform::workspace::shared().revealFile(platform::Bundle::main().bundlePath);
}
