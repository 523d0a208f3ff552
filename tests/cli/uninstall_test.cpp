// "--uninstall" against what a user's home really holds: symbolic links kept by dotfile
// managers, a launcher that does not stop, copies an install left behind, an install or a second
// uninstall under way. Run as the user runs it, on the built bundle under a temporary home, with
// the real xdg-mime and flock(1).

#include "cli/cli_support.h"
#include "support/private_bus.h"
#include "support/wait.h"

#include <QStandardPaths>
#include <QUuid>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the uninstaller as a child process and compares its exit code, the `removed` and `kept`
// lines it prints, and what is left on disk. A test shapes the home, often by letting the
// installed copy register itself, then links, spoils or occupies one part of it, runs the removal
// from a second copy of the bundle and looks at the paths again. The environment filled in SetUp
// is shared by the children that tests start, so it has to be complete before the first of them.
// Probing with flock lets a test wait for a lock to be taken instead of sleeping.
const QString identifier = QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER);

// QFileInfo::exists() follows links, so a link whose target is missing counts as absent there. The
// second check keeps such a dangling link from passing as removed: exists() is false, isSymLink()
// is true, and the result is false.
bool gone(const QString& path) {
    return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

// An exclusive flock on a file, held by the test itself as another process would hold it.
class HeldFlock {
  public:
    // Creates the folder and the file if need be, so a lock can be held before the program has
    // ever made its state folder. LOCK_NB turns a lock that is already taken into `locked() ==
    // false` instead of a hang; callers must check it.
    explicit HeldFlock(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A flock belongs to the open file description, which a child would share if it inherited
        // the descriptor. O_CLOEXEC keeps a started process from holding the lock on after
        // release().
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldFlock() { release(); }
    bool locked() const { return locked_; }
    // Closing the descriptor is what drops the lock. Setting fd_ to -1 makes the destructor's
    // second call harmless, as that number may by then belong to another file.
    void release() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    // Tells whether the constructor got the lock; release() does not reset it.
    bool locked_ = false;
};

// Probes by trying to take the lock: failure means somebody holds it, and success is undone at
// once by the close. A file that does not exist yet gives false and is not created, so this can be
// polled before the holder has opened it. "Elsewhere" means through another open of the file,
// which includes one made by this very process.
bool isLockedElsewhere(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
        ::close(fd);
    return held;
}

class UninstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running. All three tools are demanded for
        // every test here, even for those that use only one of them.
        for (const char* tool : {"xdg-mime", "flock", "python3"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        if (!bus.isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        // The child has to write where dataHome() looks, and has to meet the private bus rather
        // than the session bus of whoever runs the tests.
        cli.environment.insert(u"XDG_DATA_HOME"_qs, dataHome());
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, bus.address());
    }
    QString home() const { return cli.home.path(); }
    QString dataHome() const { return home() + u"/.local/share"_qs; }
    QString stateDirectory() const { return home() + u"/.kestrova-remote"_qs; }
    QString entry() const {
        return dataHome() + u"/applications/"_qs + identifier + u".desktop"_qs;
    }
    QString userDefaults() const { return home() + u"/.config/"_qs + identifier + u".conf"_qs; }
    // Asks under the test's environment, so the answer concerns the temporary home. An empty
    // string is read by the tests as "no handler registered".
    QString schemeHandler() const {
        return QString::fromUtf8(
            runProcess(cli.environment,
                       {u"query"_qs, u"default"_qs, u"x-scheme-handler/kestrova-connect"_qs},
                       u"xdg-mime"_qs)
                .output.trimmed());
    }
    // Starts the installed copy, so that it registers with the desktop; ends it unless kept.
    std::unique_ptr<Launcher> integrate(bool keepRunning = false) {
        auto launcher = std::make_unique<Launcher>(cli, installed.executable());
        // The desktop entry is taken as the sign that registration has happened. EXPECT is used
        // because the ASSERT macros return without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(entry()); }, busyMachineDeadline));
        EXPECT_EQ(schemeHandler().toStdString(), (identifier + u".desktop"_qs).toStdString());
        if (!keepRunning) {
            // Waiting for the end matters as much as the signal: tests go on to replace the state
            // folder and the lock file that the launcher uses.
            launcher->process.terminate();
            launcher->process.waitForFinished(10000);
        }
        return launcher;
    }
    // Processes whose program or arguments lie in the installed bundle: launchers and receiver.
    QStringList processesOfTheBundle() const {
        QStringList found;
        // Names such as "self" or "sys" convert to 0 and drop out, which leaves the numeric
        // process folders. A process that ends between the listing and the open is passed over,
        // and a zombie has an empty command line, so neither is reported.
        for (const QString& pid : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/"_qs + pid + u"/cmdline"_qs);
            if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly) &&
                cmdline.readAll().contains(installed.path.toUtf8()))
                found << pid;
        }
        return found;
    }
    RunResult uninstall(const QStringList& extra = {}) const {
        return cli.run(QStringList{u"--uninstall"_qs} + extra, outside(), 60000);
    }
    // The uninstall runs from a copy of its own, as the installed one is what it removes.
    QString outside() const {
        // Made on the first call and reused by later ones in the same test. It lies in the home
        // but apart from the installed bundle, so it survives a run and can be started again after
        // the bundle is gone.
        const QString copy = home() + u"/uninstaller"_qs;
        if (!QFileInfo::exists(copy))
            QProcess::execute(u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), copy});
        return copy + u"/Contents/MacOS/kestrova-connect"_qs;
    }
    PrivateBus bus;
    CliEnvironment cli;
    // Built from cli, so it must be declared after it; destruction then runs in the reverse order.
    Installation installed{cli};
};

TEST_F(UninstallTest, SymbolicLinksGoThemselvesAndTheirTargetsStay) {
    integrate();
    // A dotfile manager's links: our folder of the executable's link, and the state folder.
    const QString mine = home() + u"/mine"_qs;
    writeFile(mine + u"/kestrova-connect"_qs, "the user's own file");
    writeFile(mine + u"/notes.txt"_qs, "notes");
    const QString ownFolder = dataHome() + u'/' + identifier;
    // The real folder has to go first, since QFile::link() fails when the name is taken. The same
    // holds for the state folder below.
    ASSERT_TRUE(QDir(ownFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(mine, ownFolder));
    const QString keptState = home() + u"/dotfiles/kestrova-remote"_qs;
    writeFile(keptState + u"/device.json"_qs, R"({"device_id":"D-1"})");
    QDir(stateDirectory()).removeRecursively();
    ASSERT_TRUE(QFile::link(keptState, stateDirectory()));
    // Links inside the installed bundle lead out of it.
    ASSERT_TRUE(QFile::link(mine, installed.path + u"/Contents/Resources/elsewhere"_qs));

    const RunResult result = uninstall({u"--forget-device"_qs});
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();
    struct Case {
        QString path;
        bool stays;
    };
    const QList<Case> cases = {
        {ownFolder, false},
        {stateDirectory(), false},
        {installed.path, false},
        {entry(), false},
        {mine + u"/kestrova-connect"_qs, true},
        {mine + u"/notes.txt"_qs, true},
        {keptState + u"/device.json"_qs, true},
    };
    // The link and its target are judged apart: ownFolder must be gone while the files in `mine`,
    // to which it pointed, remain. A removal that followed any of the links would lose one of the
    // files marked as staying.
    for (const Case& c : cases)
        EXPECT_EQ(!gone(c.path), c.stays) << c.path.toStdString() << "\n"
                                          << result.output.constData();
    // The line names the link itself, not the folder it led to.
    EXPECT_TRUE(result.output.contains(("removed " + ownFolder + "\n").toUtf8()))
        << result.output.constData();
    EXPECT_TRUE(schemeHandler().isEmpty()) << schemeHandler().toStdString();
}

TEST_F(UninstallTest, ALockFileLinkedToAnotherProcesssLockStopsNobody) {
    integrate();
    const QString foreign = home() + u"/other/program.lock"_qs;
    QDir().mkpath(home() + u"/other"_qs);
    // Another program holds its own lock for as long as it runs.
    QProcess other;
    other.start(u"python3"_qs, {u"-c"_qs,
                                u"import fcntl, sys, time\n"
                                "lock = open(sys.argv[1], 'w')\n"
                                "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                "time.sleep(600)\n"_qs,
                                foreign});
    ASSERT_TRUE(other.waitForStarted());
    // A started process has not necessarily reached its flock call, and the file does not exist
    // until python opens it. Without this wait the uninstall could meet a lock that nobody holds
    // yet.
    ASSERT_TRUE(waitUntil([&] { return isLockedElsewhere(foreign); }, busyMachineDeadline));
    const QString lock = stateDirectory() + u"/native-launcher.lock"_qs;
    // integrate() has already ended the launcher, so whoever holds the lock behind this link is
    // not ours. An uninstall that took the holder for a launcher would stop the python process.
    QFile::remove(lock);
    ASSERT_TRUE(QFile::link(foreign, lock));

    const RunResult result = uninstall();
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();
    // False means the wait ran out with the process still alive. The half second leaves time for a
    // signal sent by the uninstall to show its effect.
    EXPECT_FALSE(other.waitForFinished(500)) << "the other program was stopped";
    EXPECT_TRUE(gone(installed.path));
    other.kill();
    other.waitForFinished();
}

TEST_F(UninstallTest, ALauncherThatDoesNotStopIsKilledOrNothingIsRemoved) {
    writeFile(stateDirectory() + u"/device.json"_qs, R"({"device_id":"D-2"})");
    struct Case {
        const char* name;
        bool killable;
    };
    for (const Case c :
         {Case{"a stopped launcher", true}, Case{"a lock that outlives its holder", false}}) {
        SCOPED_TRACE(c.name);
        // The launcher stays alive only in the first case, where it is the one that will not stop.
        // In the second it has to end first, so that the lock is free for `holder`.
        const std::unique_ptr<Launcher> launcher = integrate(c.killable);
        QProcess holder;
        if (c.killable) {
            ::kill(static_cast<pid_t>(launcher->process.processId()), SIGSTOP);
        } else {
            // flock(1) takes the lock on the shell's descriptor and ends: the lock stays with a
            // process that no signal to its taker reaches.
            holder.start(u"sh"_qs, {u"-c"_qs, u"exec 9>>\"$1\"; flock 9; exec sleep 600"_qs,
                                    u"sh"_qs, stateDirectory() + u"/native-launcher.lock"_qs});
            ASSERT_TRUE(holder.waitForStarted());
            ASSERT_TRUE(waitUntil(
                [&] { return isLockedElsewhere(stateDirectory() + u"/native-launcher.lock"_qs); },
                busyMachineDeadline));
        }

        const RunResult result = uninstall();
        if (c.killable) {
            EXPECT_EQ(result.exitCode, 0) << result.output.constData();
            EXPECT_TRUE(result.output.contains("killed it")) << result.output.constData();
            EXPECT_TRUE(launcher->process.waitForFinished(busyMachineDeadline));
            EXPECT_TRUE(gone(installed.path));
            EXPECT_TRUE(gone(entry()));
            // The receiver followed its launcher.
            EXPECT_TRUE(
                waitUntil([&] { return processesOfTheBundle().isEmpty(); }, busyMachineDeadline))
                << processesOfTheBundle().join(u' ').toStdString();
        } else {
            EXPECT_EQ(result.exitCode, 1) << result.output.constData();
            EXPECT_TRUE(result.output.contains("removed nothing")) << result.output.constData();
            // Paths are printed in full, so a line about a removed path starts with "removed /".
            // The slash keeps the expected "removed nothing" from matching.
            EXPECT_FALSE(result.output.contains("removed /")) << result.output.constData();
            EXPECT_FALSE(gone(installed.path));
            EXPECT_FALSE(gone(entry()));
            EXPECT_EQ(schemeHandler().toStdString(), (identifier + u".desktop"_qs).toStdString());
            holder.kill();
            holder.waitForFinished();
        }
        // Puts the bundle back after a case that removed it. The existence check comes first
        // because `cp -a` onto a folder that exists would place the copy inside it.
        ASSERT_TRUE(QFileInfo::exists(installed.path) ||
                    QProcess::execute(
                        u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), installed.path}) == 0);
    }
}

TEST_F(UninstallTest, CopiesAnInstallLeftGoOnlyByTheirExactName) {
    const QString applications = home() + u"/Applications/"_qs;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Case {
        QString name;
        bool ours;
    };
    // One name in the exact form, then four that each miss it in one respect: lower-case letters,
    // a further suffix, no leading dot, and a word in place of the UUID.
    const QList<Case> cases = {
        {u".Kestrova-install-"_qs + uuid.toUpper() + u".app"_qs, true},
        {u".Kestrova-install-"_qs + uuid.toLower() + u".app"_qs, false},
        {u".Kestrova-install-"_qs + uuid.toUpper() + u".app.old"_qs, false},
        {u"Kestrova-install-"_qs + uuid.toUpper() + u".app"_qs, false},
        {u".Kestrova-install-backup.app"_qs, false},
    };
    // What a launcher killed in the middle of "Install and open" leaves.
    for (const Case& c : cases)
        writeFile(applications + c.name + u"/Contents/Resources/AppIcon.png"_qs, "icon");

    const RunResult result = uninstall();
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();
    for (const Case& c : cases) {
        EXPECT_EQ(gone(applications + c.name), c.ours) << c.name.toStdString();
        // The newline is part of the match. Without it, a line "removed ….app.old" would also
        // count as one for the name ending in ".app", as the shorter path is a prefix of the
        // longer.
        EXPECT_EQ(result.output.contains(("removed " + applications + c.name + "\n").toUtf8()),
                  c.ours)
            << c.name.toStdString() << "\n"
            << result.output.constData();
    }
}

TEST_F(UninstallTest, UserDefaultsGoWithTheDeviceAndAreNamedAsKeptOtherwise) {
    writeFile(userDefaults(), "[General]\nConnectDisplayLanguage=de\n");
    const RunResult kept = uninstall();
    EXPECT_EQ(kept.exitCode, 0) << kept.output.constData();
    EXPECT_TRUE(QFileInfo::exists(userDefaults()));
    EXPECT_TRUE(kept.output.contains(("kept " + userDefaults() + "\n").toUtf8()))
        << kept.output.constData();

    // Runs after an uninstall that has already succeeded, so forgetting the device must also work
    // as a later, separate step.
    const RunResult forgotten = uninstall({u"--forget-device"_qs});
    EXPECT_EQ(forgotten.exitCode, 0) << forgotten.output.constData();
    EXPECT_TRUE(gone(userDefaults()));
    EXPECT_TRUE(forgotten.output.contains(("removed " + userDefaults() + "\n").toUtf8()))
        << forgotten.output.constData();
    EXPECT_TRUE(gone(stateDirectory())) << "an uninstall leaves no state folder of its own";
}

TEST_F(UninstallTest, TwoUninstallsAtOnceBothSucceedAndLeaveNothing) {
    integrate();
    const QString leftOver = home() + u"/Applications/.Kestrova-install-"_qs +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             u".app"_qs;
    // Repeated because the two processes interleave differently each time; one round could pass by
    // luck.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // The first round removes what integrate() registered. Later rounds restore the bundle and
        // only a bare entry, without starting the launcher again.
        if (round > 0) {
            QProcess::execute(u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), installed.path});
            writeFile(entry(), "[Desktop Entry]\n");
        }
        QProcess::execute(u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), leftOver});
        std::array<QProcess, 2> uninstalls;
        for (QProcess& process : uninstalls) {
            process.setProcessEnvironment(cli.environment);
            // The first call of outside() finishes its copy before anything is started, so neither
            // process runs from a half-made bundle. Both are started before either is waited for,
            // which is what makes them overlap.
            process.start(outside(), {u"--uninstall"_qs});
        }
        for (QProcess& process : uninstalls) {
            ASSERT_TRUE(process.waitForFinished(busyMachineDeadline));
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().constData();
        }
        for (const QString& path : {installed.path, leftOver, entry()})
            EXPECT_TRUE(gone(path)) << path.toStdString();
        EXPECT_TRUE(schemeHandler().isEmpty()) << schemeHandler().toStdString();
    }
}

// The install lock only keeps our own processes apart: one that cannot be had because of what a
// broken backup restore or another user left (not because an install runs) is named in one line,
// and what is provably ours still goes; a state folder that is not the user's own stays as it is.
TEST_F(UninstallTest, ALockThatCannotBeHadForAnotherReasonIsNamedAndTheRestStillGoes) {
    // What is wrong with the lock or the state folder. LockIsAFolder leaves the folder itself the
    // user's own; the other three make the folder one that the uninstall must not touch.
    enum class Spoil { LockIsAFolder, WritableByOthers, OwnedByAnotherUser, StateIsAFile };
    struct Case {
        const char* name;
        Spoil spoil;
        bool forgetDevice;
        const char* reason;
        bool stateStays;
        int exitCode;
    };
    // Exit code 1 belongs to the cases that ask to forget the device while the state folder is not
    // the user's own: the request cannot be met. Without that request the same folder is merely
    // kept and the code is 0. A spoilt lock alone does not prevent forgetting, so there the folder
    // goes and the code is 0 as well.
    const QList<Case> cases = {
        {"a folder in the lock's place", Spoil::LockIsAFolder, false,
         "could not take the install lock", true, 0},
        {"a folder in the lock's place, forgetting the device", Spoil::LockIsAFolder, true,
         "could not take the install lock", false, 0},
        {"a state folder others can write to", Spoil::WritableByOthers, false,
         "is not this user's own (others can write to it)", true, 0},
        {"a state folder others can write to, forgetting the device", Spoil::WritableByOthers, true,
         "is not this user's own (others can write to it)", true, 1},
        {"a state folder of another user", Spoil::OwnedByAnotherUser, true,
         "is not this user's own (another user owns it)", true, 1},
        {"a file in the state folder's place", Spoil::StateIsAFile, false,
         "is not this user's own (it is not a folder)", true, 0},
    };
    const QString service = dataHome() + u"/dbus-1/services/"_qs + identifier + u".service"_qs;
    const QString link = dataHome() + u'/' + identifier + u"/kestrova-connect"_qs;
    const QString device = stateDirectory() + u"/device.json"_qs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFileInfo::exists(installed.path) ||
                    QProcess::execute(
                        u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), installed.path}) == 0);
        // The launcher still runs when the lock is all that is spoilt: it is stopped as ever.
        const bool running = c.spoil == Spoil::LockIsAFolder;
        const std::unique_ptr<Launcher> launcher = integrate(running);
        writeFile(device, R"({"device_id":"D-3"})");
        if (c.spoil == Spoil::LockIsAFolder) {
            // Removes the lock file if there is one, so that a folder can take its name. The file
            // written inside keeps that folder from being empty.
            QFile::remove(stateDirectory() + u"/install.lock"_qs);
            writeFile(stateDirectory() + u"/install.lock/restored"_qs, "");
        } else if (c.spoil == Spoil::WritableByOthers) {
            ASSERT_EQ(::chmod(QFile::encodeName(stateDirectory()).constData(), 0777), 0);
        } else if (c.spoil == Spoil::OwnedByAnotherUser) {
            // The continue also passes over the clean-up at the end of the loop. The next case
            // starts with this state folder still there and removes it itself.
            if (::geteuid() != 0)
                continue; // only root can give a folder away
            ASSERT_EQ(::chown(QFile::encodeName(stateDirectory()).constData(), 65534, 65534), 0);
        } else {
            ASSERT_TRUE(QDir(stateDirectory()).removeRecursively());
            writeFile(stateDirectory(), "restored");
        }
        // Taken after the spoiling and right before the run, so any name the uninstall adds or
        // takes away shows up. Only top-level names are compared. Where the state path is a file
        // the list is empty, and the checks on gone() and on the "kept" line carry that case.
        const QStringList before =
            QDir(stateDirectory())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const RunResult result =
            uninstall(c.forgetDevice ? QStringList{u"--forget-device"_qs} : QStringList{});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output.constData();
        // Exactly one mention: the reason must be given, but not repeated for each step it
        // affects.
        EXPECT_EQ(result.output.count(c.reason), 1) << result.output.constData();
        EXPECT_FALSE(result.output.contains("removed nothing")) << result.output.constData();
        if (running) {
            EXPECT_TRUE(launcher->process.waitForFinished(busyMachineDeadline)) << "the launcher was stopped";
        }
        for (const QString& path : {installed.path, entry(), service, link}) {
            EXPECT_TRUE(gone(path)) << path.toStdString() << "\n" << result.output.constData();
            EXPECT_TRUE(result.output.contains(("removed " + path + "\n").toUtf8()))
                << path.toStdString() << "\n"
                << result.output.constData();
        }
        EXPECT_TRUE(schemeHandler().isEmpty()) << schemeHandler().toStdString();
        EXPECT_EQ(!gone(stateDirectory()), c.stateStays) << result.output.constData();
        if (c.stateStays) {
            EXPECT_EQ(QDir(stateDirectory())
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      before);
            EXPECT_TRUE(result.output.contains(("kept " + stateDirectory() + "\n").toUtf8()))
                << result.output.constData();
        }
        // The path may be a file or a folder by now. Each call deals with one kind and does
        // nothing to the other, so the next case starts without either.
        QFile::remove(stateDirectory());
        QDir(stateDirectory()).removeRecursively();
    }
}

TEST_F(UninstallTest, WaitsForAnInstallCopyUnderWay) {
    // An install copy holds the install lock until its copy stands in place.
    auto copying = std::make_unique<HeldFlock>(stateDirectory() + u"/install.lock"_qs);
    ASSERT_TRUE(copying->locked());
    // Started directly, because uninstall() returns only when the process has ended, and this one
    // cannot end before the test lets go of the lock.
    QProcess remover;
    remover.setProcessEnvironment(cli.environment);
    remover.start(outside(), {u"--uninstall"_qs});
    QByteArray output;
    // Output is gathered across polls, as the message may arrive in pieces. Stopping on NotRunning
    // lets an uninstall that did not wait fail at the next check instead of using up the deadline.
    ASSERT_TRUE(waitUntil(
        [&] {
            output += remover.readAllStandardOutput();
            return output.contains("waiting for") || remover.state() == QProcess::NotRunning;
        },
        busyMachineDeadline));
    EXPECT_TRUE(output.contains("waiting for the install or uninstall under way"))
        << output.constData();
    EXPECT_FALSE(gone(installed.path)) << "nothing goes while the copy is under way";

    // Drops the lock as a finished copy would; the remover is expected to go on by itself from
    // here.
    copying.reset();
    ASSERT_TRUE(remover.waitForFinished(busyMachineDeadline));
    output += remover.readAllStandardOutput();
    EXPECT_EQ(remover.exitCode(), 0) << output.constData();
    EXPECT_TRUE(gone(installed.path)) << output.constData();
}

} // namespace
