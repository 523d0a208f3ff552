#include "install/uninstall.h"

#include "launcher/instance.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/link_channel.h"
#include "platform/process.h"
#include "platform/state_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <optional>

namespace {

// How long a running launcher has to end after SIGTERM, then after SIGKILL.
constexpr int stopPatience = 10000;
constexpr int killPatience = 5000;
// How long an uninstall waits for an install copy or another uninstall under way.
constexpr int exclusionPatience = 120000;

void report(const char* verb, const QString& path) {
    std::printf("%s %s\n", verb, path.toLocal8Bit().constData());
}

QString processName(const std::optional<qint64>& pid) {
    return pid ? u"process "_qs + QString::number(*pid) : u"process unknown"_qs;
}

// A lock held for as long as the uninstall runs; closing the descriptor frees it.
class HeldLock {
  public:
    explicit HeldLock(int fd = -1) : fd_(fd) {}
    ~HeldLock() {
        if (fd_ >= 0)
            platform::instance_lock::closeDescriptor(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int fd_;
};

// Tries the lock until it is free or the patience is spent: the last attempt's outcome.
platform::instance_lock::Attempt lockWithin(int fd, int patience, QString* failure = nullptr) {
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const auto attempt = platform::instance_lock::tryLock(fd, failure);
        if (attempt != platform::instance_lock::Attempt::HeldElsewhere ||
            waited.elapsed() > patience)
            return attempt;
        QThread::msleep(50);
    }
}

// Why the state folder is not used (stateFolderRefused()), in the user's words; empty when it is
// usable or absent.
QString refusalOfStateFolder() {
    using platform::state_folder::Standing;
    switch (platform::state_folder::standingOf(homeStateDirectory().toStdString())) {
    case Standing::NotAFolder:
        return u"it is not a folder"_qs;
    case Standing::NotOwned:
        return u"another user owns it"_qs;
    case Standing::WritableByOthers:
        return u"others can write to it"_qs;
    case Standing::Absent:
    case Standing::Usable:
        break;
    }
    return {};
}

// The install lock as the uninstall has it: held (fd), still held by the install or uninstall
// under way once the patience was spent (busy), or neither, when it could not be had at all.
struct Exclusion {
    int fd = -1;
    bool busy = false;
};

// The later of an install copy and an uninstall waits for the earlier to end: two uninstalls
// run one after the other, and no copy is renamed into place while an uninstall removes. The
// lock only keeps our own processes apart: one that cannot be had for another reason (a folder
// where the file should be, a file system without locks) is named, and the uninstall goes on.
Exclusion takeInstallLock() {
    platform::files::createDirectory(homeStateDirectory(), 0700);
    QString failure;
    const int fd = platform::instance_lock::openLockFile(installLockPath(), &failure);
    auto attempt = fd < 0 ? platform::instance_lock::Attempt::Failed
                          : platform::instance_lock::tryLock(fd, &failure);
    if (attempt == platform::instance_lock::Attempt::HeldElsewhere) {
        std::printf(
            "waiting for the install or uninstall under way (%s) to end\n",
            processName(platform::instance_lock::holderOfDescriptor(fd)).toLocal8Bit().constData());
        std::fflush(stdout);
        attempt = lockWithin(fd, exclusionPatience, &failure);
    }
    if (attempt == platform::instance_lock::Attempt::Locked)
        return {fd, false};
    if (fd >= 0)
        platform::instance_lock::closeDescriptor(fd);
    if (attempt == platform::instance_lock::Attempt::HeldElsewhere)
        return {-1, true};
    std::printf("could not take the install lock %s (%s): uninstalling without it\n",
                installLockPath().toLocal8Bit().constData(), failure.toLocal8Bit().constData());
    return {};
}

// The running launcher ends as it does on SIGTERM (its receiver ends with it); one that has not
// ended within the grace period is killed, and its children follow by their parent-death signal.
// The lock is found as the launcher opens it, without following a symbolic link, and once free
// the uninstall holds it, so that no launcher starting meanwhile takes over. The descriptor (-1:
// there is no lock file), or none when the lock stays held.
std::optional<int> stopRunningInstance() {
    const int fd = platform::instance_lock::openExistingLockFile(instanceLockPath());
    if (fd < 0 || platform::instance_lock::tryLock(fd) == platform::instance_lock::Attempt::Locked)
        return fd;
    const std::optional<qint64> holder = platform::instance_lock::holderOfDescriptor(fd);
    if (holder)
        platform::signalProcess(*holder, platform::ProcessSignal::Terminate);
    if (lockWithin(fd, stopPatience) == platform::instance_lock::Attempt::Locked) {
        std::printf("stopped the running launcher (%s)\n",
                    processName(holder).toLocal8Bit().constData());
        return fd;
    }
    const std::optional<qint64> stuck = platform::instance_lock::holderOfDescriptor(fd);
    if (stuck) {
        platform::signalProcess(*stuck, platform::ProcessSignal::Kill);
        std::printf("the running launcher (%s) did not end within %d s: killed it\n",
                    processName(stuck).toLocal8Bit().constData(), stopPatience / 1000);
    }
    if (lockWithin(fd, killPatience) == platform::instance_lock::Attempt::Locked)
        return fd;
    std::printf("could not stop the running launcher (%s)\n",
                processName(stuck).toLocal8Bit().constData());
    platform::instance_lock::closeDescriptor(fd);
    return std::nullopt;
}

// Removes each path without following links; false when one of them stays. A path that another
// remover took away meanwhile counts as removed.
bool removeAll(const QStringList& paths) {
    bool removedAll = true;
    for (const QString& path : paths) {
        const platform::files::Removal removal = platform::files::removeWithoutFollowing(path);
        if (removal == platform::files::Removal::Removed) {
            report("removed", path);
        } else if (removal == platform::files::Removal::Failed) {
            report("could not remove", path);
            removedAll = false;
        }
    }
    return removedAll;
}

// What a launcher killed during "Install and open" leaves: only names exactly as the copy makes
// them.
QStringList temporaryCopies() {
    QStringList copies;
    for (const QString& location : installedLocations()) {
        const QDir folder = QFileInfo(location).dir();
        for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
            if (isTemporaryCopyName(name))
                copies << folder.filePath(name);
        }
    }
    return copies;
}

bool removeDesktopIntegration() {
    const QString identifier = receiverBundleIdentifier();
    const QStringList files = platform::desktop::integrationFiles(identifier);
    QStringList removed;
    const QStringList failures = platform::desktop::removeIntegration(
        identifier, QString::fromLatin1(platform::link_channel::linkScheme), &removed);
    for (const QString& path : removed)
        report("removed", path);
    for (const QString& path : failures)
        report(files.contains(path) ? "could not remove" : "could not update", path);
    return failures.isEmpty();
}

QString userDefaultsFile() {
    return platform::environment::configHome() + u'/' + receiverBundleIdentifier() + u".conf"_qs;
}

// The device link goes only when asked for, and never out of a folder that is not the user's
// own; otherwise it is named as kept.
bool forgetOrKeepDevice(bool forgetDevice, bool stateExisted, bool stateRefused) {
    if (!stateExisted)
        return true;
    if (forgetDevice && !stateRefused)
        return removeAll({homeStateDirectory()});
    report("kept", homeStateDirectory());
    return !forgetDevice;
}

// The user's settings go with the device; otherwise they are named as kept.
bool forgetOrKeepDefaults(bool forgetDevice) {
    if (forgetDevice)
        return removeAll({userDefaultsFile()});
    if (!platform::files::isAbsent(userDefaultsFile()))
        report("kept", userDefaultsFile());
    return true;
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

QString installLockPath() {
    return homeStateDirectory() + u"/install.lock"_qs;
}

bool isTemporaryCopyName(const QString& name) {
    static const QRegularExpression ours(
        u"^\\.Kestrova-install-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.app$"_qs);
    return ours.match(name).hasMatch();
}

int runUninstall(bool forgetDevice) {
    const bool stateExisted = !platform::files::isAbsent(homeStateDirectory());
    // Nothing is read from nor written into a state folder that another user could have laid
    // out, not even the locks: a launcher takes none there.
    const QString refusal = refusalOfStateFolder();
    if (!refusal.isEmpty()) {
        std::printf("%s is not this user's own (%s): uninstalling without its locks and leaving "
                    "it as it is\n",
                    homeStateDirectory().toLocal8Bit().constData(),
                    refusal.toLocal8Bit().constData());
    }
    const Exclusion exclusion = refusal.isEmpty() ? takeInstallLock() : Exclusion{};
    const HeldLock heldExclusion(exclusion.fd);
    std::optional<int> instance;
    if (!exclusion.busy)
        instance = refusal.isEmpty() ? stopRunningInstance() : -1;
    const HeldLock heldInstance(instance.value_or(-1));
    if (exclusion.busy || !instance) {
        if (exclusion.busy)
            std::printf("could not wait for the install or uninstall under way\n");
        std::printf("removed nothing\n");
        std::fflush(stdout);
        return 1;
    }
    bool complete = removeAll(installedLocations() + temporaryCopies());
    complete = removeDesktopIntegration() && complete;
    complete =
        removeAll({platform::desktop::serviceFilePath(receiverBundleIdentifier())}) && complete;
    complete = forgetOrKeepDevice(forgetDevice, stateExisted, !refusal.isEmpty()) && complete;
    complete = forgetOrKeepDefaults(forgetDevice) && complete;
    if (!stateExisted) {
        // The folder was made here only to hold the install lock.
        platform::files::removeWithoutFollowing(installLockPath());
        QDir().rmdir(homeStateDirectory());
    }
    reportPackagedCopy();
    std::fflush(stdout);
    return complete ? 0 : 1;
}
