#include "launcher/instance.h"

#include "build_settings.h"
#include "launcher/command_line.h"
#include "platform/broadcast.h"
#include "platform/bundle.h"
#include "platform/desktop_activation.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/link_delivery.h"
#include "platform/state_folder.h"

#include <QStringList>
#include <algorithm>

int nativeInstanceLock = -1;

QString receiverBundleIdentifier() {
    return QString::fromUtf8(build_settings::receiverBundleIdentifier);
}

QString showSetupNotification() {
    return receiverBundleIdentifier() + u".show-setup"_qs;
}

QString linkDeliveryBusName() {
    return platform::link_delivery::busName(receiverBundleIdentifier());
}

QString homeStateDirectory() {
    return platform::environment::home() + u'/' +
           QString::fromLatin1(platform::state_folder::folderName);
}

QString instanceLockPath() {
    return homeStateDirectory() + u"/native-launcher.lock"_qs;
}

bool stateFolderRefused() {
    using namespace platform::state_folder;
    return isRefused(standingOf(homeStateDirectory().toStdString()));
}

QString packagedBundlePath() {
    return QString::fromUtf8(build_settings::packagedBundle);
}

QString packagedLauncherPath() {
    return QString::fromUtf8(build_settings::packagedLauncher);
}

bool isPackagedLocation(const QString& bundlePath, const QString& packaged) {
    return !packaged.isEmpty() && bundlePath == packaged;
}

bool isInstalledLocation(const QString& bundlePath, const QString& home, const QString& packaged) {
    const QStringList folders = {u"/Applications"_qs, home + u"/Applications"_qs};
    const auto isBelow = [](const QString& path, const QString& folder) {
        return path.startsWith(folder + u'/');
    };
    // The paths as given settle the common case without a look at the disk (this is asked at
    // every refresh).
    if (isPackagedLocation(bundlePath, packaged) ||
        std::any_of(folders.begin(), folders.end(),
                    [&](const QString& folder) { return isBelow(bundlePath, folder); }))
        return true;
    // Either side may be reached through symbolic links (~/Applications a link, or the home itself
    // on systems where /home leads to /var/home): the canonical paths decide.
    const QString bundle = platform::files::canonicalPath(bundlePath);
    return std::any_of(folders.begin(), folders.end(), [&](const QString& folder) {
        return isBelow(bundle, platform::files::canonicalPath(folder));
    });
}

bool startedForDesktopRequest(const CommandLine& commandLine) {
    return commandLine.contains(QString::fromLatin1(platform::desktop_activation::activatedFlag));
}

bool startedAtLogin() {
    return platform::environment::hasVariable("XPC_SERVICE_NAME") &&
           platform::environment::variable("XPC_SERVICE_NAME") == receiverBundleIdentifier();
}

namespace {

QString handOffStep(const CommandLine& commandLine) {
    if (commandLine.contains(u"--request-screen"_qs))
        return u"screen"_qs;
    if (commandLine.contains(u"--request-control"_qs))
        return u"control"_qs;
    return QString();
}

// A launch by the login service while an instance runs asks for nothing, unless the setup window
// was asked for explicitly; nor does one that the bus started for an Activate or Open call, which
// reaches whoever owns the bus name.
bool handOffWanted(const CommandLine& commandLine) {
    if (startedForDesktopRequest(commandLine))
        return false;
    return !startedAtLogin() || commandLine.contains(u"--permissions"_qs);
}

// The desktop starts a new process for every opened link: the running instance takes the links
// alone, as if they had been opened on it. Any other launch asks it to show its window.
void handOff(const CommandLine& commandLine) {
    const QStringList links = commandLine.links();
    if (!links.isEmpty()) {
        const QString lock = instanceLockPath();
        platform::link_delivery::deliver(linkDeliveryBusName(), links, [lock] {
            return platform::instance_lock::holderOf(lock);
        });
        return;
    }
    if (handOffWanted(commandLine)) {
        platform::broadcast::post(showSetupNotification(), receiverBundleIdentifier(),
                                  {{u"step"_qs, handOffStep(commandLine)}});
    }
}

} // namespace

int claimNativeInstance() {
    const QString home = platform::environment::home();
    if (!isInstalledLocation(platform::Bundle::main().bundlePath, home) || stateFolderRefused())
        return 1;
    platform::files::createDirectory(homeStateDirectory(), 0700);
    nativeInstanceLock = platform::instance_lock::openLockFile(instanceLockPath());
    if (nativeInstanceLock < 0)
        return -1;
    const auto attempt = platform::instance_lock::tryLock(nativeInstanceLock);
    if (attempt == platform::instance_lock::Attempt::Locked)
        return 1;
    platform::instance_lock::closeDescriptor(nativeInstanceLock);
    nativeInstanceLock = -1;
    if (attempt == platform::instance_lock::Attempt::Failed)
        return -1;
    handOff(processCommandLine());
    return 0;
}
