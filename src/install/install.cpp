// Copying the running bundle into an Applications folder under a hidden name, then handing over
// to the copy; or opening a copy that is already installed.

#include "install/uninstall.h"
#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/workspace.h"
#include "window/alerts.h"

#include <QUuid>

namespace {

const QString bundleName = u"Kestrova Remote MCP.app"_qs;

QString targetFolder() {
    const QString system = u"/Applications"_qs;
    if (platform::files::isWritable(system))
        return system;
    return platform::environment::home() + u"/Applications"_qs;
}

void finishCopy(ConnectApp& app, bool exitedWithZero, const QString& temporary,
                const QString& destination) {
    const bool done =
        exitedWithZero && platform::files::moveWithoutReplacing(temporary, destination);
    app.installTask.reset();
    if (done) {
        app.openInstalledApp(destination);
        return;
    }
    if (platform::files::exists(temporary))
        platform::files::removeRecursively(temporary);
    app.installing = false;
    app.renderStatus();
    runCatalogAlert(app, u"install.manual_title"_qs, u"install.manual_help"_qs, {u"action.ok"_qs});
}

} // namespace

void ConnectApp::installAndOpen() {
    if (previewOnly || installing || isInstalled())
        return;
    // The system package's copy is the one to open: it is kept up to date by the package manager.
    const QStringList packaged =
        packagedBundlePath().isEmpty() ? QStringList() : QStringList{packagedBundlePath()};
    for (const QString& location : packaged + installedLocations()) {
        if (platform::files::exists(location)) {
            openInstalledApp(location);
            return;
        }
    }
    const QString folder = targetFolder();
    if (!platform::files::createDirectory(folder, 0777)) {
        platform::workspace::shared().openURL(folder);
        return;
    }
    const QString destination = folder + u'/' + bundleName;
    const QString temporary =
        folder + QStringLiteral("/.Kestrova-install-%1.app")
                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const auto command =
        platform::workspace::copyBundleCommand(platform::Bundle::main().bundlePath, temporary);
    const Child child = platform::ChildProcess::create();
    child->executable = command.executable;
    child->arguments = command.arguments;
    child->standardOutput = platform::Stream::NullDevice;
    child->standardError = platform::Stream::NullDevice;
    installing = true;
    installTask = child;
    renderStatus();
    // The copy's outcome is always handled, so the handler keeps the controller alive.
    QPointer<ConnectApp> self(this);
    child->setEndHandler([self, temporary, destination](const Child& ended) {
        const bool exitedWithZero = ended->exitedWithZero();
        platform::dispatch::onMain([self, exitedWithZero, temporary, destination] {
            if (self)
                finishCopy(*self, exitedWithZero, temporary, destination);
        });
    });
    if (child->launch()) {
        installTask.reset();
        installing = false;
        renderStatus();
    }
}
