// The setup button's next step, the hand-off to the installed copy, and revealing the bundle.

#include "launcher/connect_app.h"
#include "platform/application.h"
#include "platform/bundle.h"
#include "platform/permissions.h"
#include "platform/workspace.h"
#include "window/alerts.h"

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
                if (auto* application = platform::Application::shared())
                    application->terminate();
                return;
            }
            self->installing = false;
            self->renderStatus();
            runCatalogAlert(*self, u"install.open_app_title"_qs, u"install.open_app_help"_qs,
                            {u"action.ok"_qs});
        });
}

void ConnectApp::revealApp() {
    platform::workspace::shared().revealFile(platform::Bundle::main().bundlePath);
}
