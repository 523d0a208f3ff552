#include "install/uninstall.h"

#include "launcher/instance.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/process.h"

#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

namespace {

constexpr int stopPatience = 10000;

void report(const char* verb, const QString& path) {
    std::printf("%s %s\n", verb, path.toLocal8Bit().constData());
}

// The running launcher ends as it does on SIGTERM: its receiver ends with it.
bool stopRunningInstance() {
    const QString lock = homeStateDirectory() + u"/native-launcher.lock"_qs;
    const std::optional<qint64> holder = platform::instance_lock::holderOf(lock);
    if (!holder)
        return true;
    platform::signalProcess(*holder, platform::ProcessSignal::Terminate);
    QElapsedTimer waited;
    waited.start();
    while (platform::instance_lock::holderOf(lock)) {
        if (waited.elapsed() > stopPatience) {
            std::printf("could not stop the running launcher (process %lld)\n",
                        static_cast<long long>(*holder));
            return false;
        }
        QThread::msleep(50);
    }
    std::printf("stopped the running launcher (process %lld)\n", static_cast<long long>(*holder));
    return true;
}

// Removes each path that exists; false when one of them stays.
bool removeAll(const QStringList& paths) {
    bool removedAll = true;
    for (const QString& path : paths) {
        if (platform::files::isAbsent(path))
            continue;
        if (platform::files::removeRecursively(path) && platform::files::isAbsent(path)) {
            report("removed", path);
        } else {
            report("could not remove", path);
            removedAll = false;
        }
    }
    return removedAll;
}

bool removeDesktopIntegration() {
    const QString identifier = receiverBundleIdentifier();
    QStringList present;
    for (const QString& path : platform::desktop::integrationFiles(identifier)) {
        if (!platform::files::isAbsent(path))
            present << path;
    }
    const QStringList failures =
        platform::desktop::removeIntegration(identifier, u"kestrova-connect"_qs);
    for (const QString& path : present)
        report(failures.contains(path) ? "could not remove" : "removed", path);
    for (const QString& path : failures) {
        if (!present.contains(path))
            report("could not update", path);
    }
    return failures.isEmpty();
}

// A system package's copy is root's to remove, through the package manager.
void reportPackagedCopy() {
    const QString packaged = packagedBundlePath();
    if (packaged.isEmpty() || platform::files::isAbsent(packaged))
        return;
    report("kept", packaged);
    std::printf("the system package stays; remove it with: sudo apt purge kestrova-connect\n");
}

} // namespace

QStringList installedLocations() {
    const QString bundleName = u"Kestrova Remote MCP.app"_qs;
    return {u"/Applications/"_qs + bundleName,
            platform::environment::home() + u"/Applications/"_qs + bundleName};
}

int runUninstall(bool forgetDevice) {
    bool complete = stopRunningInstance();
    complete = removeAll(installedLocations()) && complete;
    complete = removeDesktopIntegration() && complete;
    if (forgetDevice)
        complete = removeAll({homeStateDirectory()}) && complete;
    else if (!platform::files::isAbsent(homeStateDirectory()))
        report("kept", homeStateDirectory());
    reportPackagedCopy();
    std::fflush(stdout);
    return complete ? 0 : 1;
}
