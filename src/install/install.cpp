// Copying the running bundle into an Applications folder under a hidden name, then handing over
// to the copy; or opening a copy that is already installed.

#include "install/uninstall.h"
#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/bundle.h"
#include "platform/dispatch.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/workspace.h"
#include "window/alerts.h"

#include <QUuid>

namespace {

const QString bundleName = u"Kestrova Remote MCP.app"_qs;
// How long a copy waits for an uninstall under way, in steps of a quarter second.
constexpr double lockRetrySeconds = 0.25;
constexpr int lockRetries = 480;

QString targetFolder() {
    const QString system = u"/Applications"_qs;
    if (platform::files::isWritable(system))
        return system;
    return platform::environment::home() + u"/Applications"_qs;
}

void releaseInstallLock(ConnectApp& app) {
    if (app.installLock >= 0)
        platform::instance_lock::closeDescriptor(app.installLock);
    app.installLock = -1;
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
    releaseInstallLock(app);
    app.installing = false;
    app.renderStatus();
    runCatalogAlert(app, u"install.manual_title"_qs, u"install.manual_help"_qs, {u"action.ok"_qs});
}

enum class InstallLock { Held, HeldByUninstall, Unavailable };

// An install copy and an uninstall exclude each other by the install lock, which the copy holds
// until it has been renamed into place and opened (until this process ends).
InstallLock takeInstallLock(ConnectApp& app) {
    platform::files::createDirectory(homeStateDirectory(), 0700);
    const int fd = platform::instance_lock::openLockFile(installLockPath());
    if (fd < 0)
        return InstallLock::Unavailable;
    const auto attempt = platform::instance_lock::tryLock(fd);
    if (attempt == platform::instance_lock::Attempt::Locked) {
        app.installLock = fd;
        return InstallLock::Held;
    }
    platform::instance_lock::closeDescriptor(fd);
    return attempt == platform::instance_lock::Attempt::HeldElsewhere ? InstallLock::HeldByUninstall
                                                                      : InstallLock::Unavailable;
}

void startCopy(ConnectApp& app, const QString& folder) {
    const QString destination = folder + u'/' + bundleName;
    const QString temporary =
        folder + QStringLiteral("/.Kestrova-install-%1.app")
                     .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const auto command =
        platform::workspace::copyBundleCommand(platform::Bundle::main().bundlePath, temporary);
    const ConnectApp::Child child = platform::ChildProcess::create();
    child->executable = command.executable;
    child->arguments = command.arguments;
    child->standardOutput = platform::Stream::NullDevice;
    child->standardError = platform::Stream::NullDevice;
    app.installing = true;
    app.installTask = child;
    app.renderStatus();
    // The copy's outcome is always handled, so the handler keeps the controller alive.
    QPointer<ConnectApp> self(&app);
    child->setEndHandler([self, temporary, destination](const ConnectApp::Child& ended) {
        const bool exitedWithZero = ended->exitedWithZero();
        platform::dispatch::onMain([self, exitedWithZero, temporary, destination] {
            if (self)
                finishCopy(*self, exitedWithZero, temporary, destination);
        });
    });
    if (child->launch()) {
        app.installTask.reset();
        releaseInstallLock(app);
        app.installing = false;
        app.renderStatus();
    }
}

// A copy asked for while an uninstall runs waits for it (the window shows the install as under
// way), and copies once it has ended; after two minutes it asks for a manual install.
void copyAfterUninstall(const QPointer<ConnectApp>& self, const QString& folder, int retriesLeft) {
    if (!self)
        return;
    if (takeInstallLock(*self) != InstallLock::HeldByUninstall) {
        // What held the lock may have been another copy, which is in place now.
        for (const QString& location : installedLocations()) {
            if (platform::files::exists(location)) {
                releaseInstallLock(*self);
                self->openInstalledApp(location);
                return;
            }
        }
        startCopy(*self, folder);
        return;
    }
    if (retriesLeft > 0) {
        platform::dispatch::after(lockRetrySeconds, [self, folder, retriesLeft] {
            copyAfterUninstall(self, folder, retriesLeft - 1);
        });
        return;
    }
    platform::logLine(u"the install or uninstall under way did not end: nothing was copied"_qs);
    self->installing = false;
    self->renderStatus();
    runCatalogAlert(*self, u"install.manual_title"_qs, u"install.manual_help"_qs,
                    {u"action.ok"_qs});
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
    const InstallLock lock = takeInstallLock(*this);
    if (lock == InstallLock::Unavailable)
        platform::logLine(u"no install lock could be had: copying without it"_qs);
    if (lock != InstallLock::HeldByUninstall) {
        startCopy(*this, folder);
        return;
    }
    platform::logLine(u"an install or uninstall is under way: the copy waits for it to end"_qs);
    installing = true;
    renderStatus();
    copyAfterUninstall(QPointer<ConnectApp>(this), folder, lockRetries);
}
