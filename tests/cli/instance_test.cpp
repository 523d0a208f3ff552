// One installed launcher per user, with real processes contending for the real lock and the
// hand-off carried by the real session bus.

#include "cli/cli_support.h"
#include "support/private_bus.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs real launcher processes against a home of the test's own and checks which one holds the
// lock, what a later launch passes on and what it leaves on disk. Tests on the InstanceOnABus
// fixture give their launchers a private bus, where HandOffRecorder and Squatter listen on the
// test's side. The launchers are watched from outside, through the lock file, exit codes, error
// output, bus traffic and the settings file. Startup is asynchronous, so a test that needs a lock
// holder waits for the lock or the bus name before it starts a competitor.
QString lockPath(const CliEnvironment& cli) {
    return cli.home.path() + u"/.kestrova-remote/native-launcher.lock"_qs;
}

// Collects the hand-off signals seen on the session bus.
class HandOffRecorder : public QObject {
    Q_OBJECT
  public:
    // The empty service name matches any sender, so the recorder need not know which process
    // posts. A slot that takes the whole QDBusMessage is called whatever the signal's argument
    // types are.
    explicit HandOffRecorder(QDBusConnection bus) {
        bus.connect(QString(), u"/org/kestrova/DistributedNotifications"_qs,
                    u"org.kestrova.DistributedNotifications"_qs, u"Posted"_qs, this,
                    SLOT(onPosted(QDBusMessage)));
    }
    // Both lists grow by one entry per signal, so equal indexes belong to the same post.
    QStringList steps;
    QStringList names;
  private slots:
    void onPosted(const QDBusMessage& message) {
        // value() yields an empty QVariant for an absent argument, so a short signal is recorded
        // as empty text instead of reading out of range.
        names.append(message.arguments().value(0).toString() + u'|' +
                     message.arguments().value(1).toString());
        QMap<QString, QString> userInfo;
        // Qt hands over a D-Bus map still marshalled, as a QDBusArgument, so it has to be streamed
        // into a typed map.
        message.arguments().value(2).value<QDBusArgument>() >> userInfo;
        // The placeholder keeps an absent key apart from an empty step, which is a valid value
        // that the tests expect.
        steps.append(userInfo.value(u"step"_qs, u"<missing>"_qs));
    }
};

// An installed copy whose launchers share a session bus of the test's own.
class InstanceOnABus : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test sees an unconnected
        // bus.
        if (!bus.isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        // Processes copy the environment when they start, so the address must be in place before
        // the first launcher.
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, bus.address());
    }
    // The first launcher, once it holds the lock.
    std::unique_ptr<Launcher> startFirst() {
        // EXPECT is used here because the ASSERT macros return without a value, which a function
        // returning a pointer cannot do. The lock file shows that the launcher got as far as the
        // lock; the half second after it shows that it stays.
        auto first = std::make_unique<Launcher>(cli, installed.executable());
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(lockPath(cli)); }, busyMachineDeadline));
        EXPECT_TRUE(first->keepsRunning(500));
        return first;
    }
    const PrivateBus bus;
    CliEnvironment cli;
    // Members are built in the order of their declaration, and the installation needs the finished
    // environment, so it has to follow cli.
    const Installation installed{cli};
};

TEST_F(InstanceOnABus, SecondInstalledLaunchHandsOffWithTheRequestedStep) {
    const auto first = startFirst();

    struct Case {
        QStringList arguments;
        QString xpcServiceName;
        // No value means that no signal may arrive at all; an empty string means a signal whose
        // step is empty.
        std::optional<QString> step;
    };
    const QString identifier = QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER);
    // With both request flags, screen wins over control. A foreign XPC_SERVICE_NAME counts as a
    // launch by the user, while the bundle's own identifier silences the hand-off, even with
    // --request-screen; --permissions posts in spite of it.
    const QList<Case> cases = {
        {{}, {}, u""_qs},
        {{u"--request-screen"_qs, u"--request-control"_qs}, {}, u"screen"_qs},
        {{u"--request-control"_qs}, {}, u"control"_qs},
        {{}, u"some.other.job"_qs, u""_qs},
        {{}, identifier, std::nullopt},
        {{u"--request-screen"_qs}, identifier, std::nullopt},
        {{u"--permissions"_qs}, identifier, u""_qs},
    };
    for (const Case& test : cases) {
        // Signals are not kept for late listeners, so the recorder connects before the process
        // starts. A new one for each case keeps the posts of earlier cases out of the lists.
        HandOffRecorder recorder(bus.connection());
        QProcessEnvironment second = cli.environment;
        if (!test.xpcServiceName.isEmpty())
            second.insert(u"XPC_SERVICE_NAME"_qs, test.xpcServiceName);
        const RunResult result = runProcess(second, test.arguments, installed.executable());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.error.contains("could not acquire")) << result.error.constData();
        // A case that expects a signal stops waiting at the first one; a case that expects none
        // has to sit out the full 800 ms. The result is ignored because the comparison below
        // decides.
        waitUntil([&] { return !recorder.steps.isEmpty(); }, test.step ? 3000 : 800);
        const QStringList expected = test.step ? QStringList{*test.step} : QStringList{};
        // Comparing whole lists also catches a second post that has arrived by now, not just a
        // wrong step.
        EXPECT_EQ(recorder.steps, expected)
            << test.arguments.join(u' ').toStdString() << " " << test.xpcServiceName.toStdString();
        if (test.step) {
            EXPECT_EQ(recorder.names, QStringList{identifier + u".show-setup|"_qs + identifier});
        }
    }
    EXPECT_TRUE(first->keepsRunning(100));
}

QString settingsOf(const CliEnvironment& cli) {
    QFile file(cli.home.path() + u"/.config/" KC_RECEIVER_BUNDLE_IDENTIFIER ".conf"_qs);
    // A missing or unreadable file reads as empty text, so callers can poll for a setting before
    // the launcher has written any.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lock file alone does not prove that its holder owns this name yet, so tests that send links
// wait for the name as well.
const QString busName = u"com.kestrova.remote_mcp"_qs;

// Takes OpenURLs calls on the bus in place of the launcher.
class Squatter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kestrova.Connect")
  public:
    QStringList received;
  public slots:
    // Q_SCRIPTABLE is what makes ExportScriptableSlots publish the slot, under the interface given
    // in Q_CLASSINFO. Links are appended, so several calls add up.
    Q_SCRIPTABLE void OpenURLs(const QStringList& links) { received += links; }
};

TEST_F(InstanceOnABus, LinksOfASecondLaunchGoToTheLockHolderAloneAndAreNeverBroadcast) {
    const auto first = startFirst();
    ASSERT_TRUE(waitUntil(
        [&] { return bus.connection().interface()->isServiceRegistered(busName).value(); },
        busyMachineDeadline));

    // One recorder spans both launches below, so a broadcast from either would show in the final
    // check.
    HandOffRecorder recorder(bus.connection());
    // A link that is not the launcher's leaves no trace: no window, no language.
    RunResult result = runProcess(cli.environment, {u"kestrova-connect://other?lang=de"_qs},
                                  installed.executable());
    EXPECT_EQ(result.exitCode, 0);
    // Absence cannot be waited for, so a fixed time is given in which a signal or a settings
    // change could still turn up.
    runEventLoopFor(800);
    EXPECT_TRUE(recorder.names.isEmpty()) << "no show-setup for a launch that carries links";
    EXPECT_FALSE(settingsOf(cli).contains(u"ConnectDisplayLanguage"_qs));

    const QString secret = u"s3cr3t_pairing-value_0123456789"_qs;
    result =
        runProcess(cli.environment, {u"kestrova-connect://permissions?lang=fr&secret="_qs + secret},
                   installed.executable());
    EXPECT_EQ(result.exitCode, 0);
    // The exit code says nothing about delivery; the language written to the settings is the
    // visible trace that the link was acted on.
    EXPECT_TRUE(waitUntil([&] { return settingsOf(cli).contains(u"ConnectDisplayLanguage=fr"_qs); },
                          busyMachineDeadline));
    runEventLoopFor(300);
    EXPECT_TRUE(recorder.names.isEmpty()) << "a link is never broadcast";
    EXPECT_TRUE(first->keepsRunning(10));
}

// The process that hands a link over goes on detached from the one that was started, and keeps
// an error output that is a file: there it says nothing, neither on the way nor as it ends.
TEST_F(InstanceOnABus, AHandOffWithALinkPrintsNothing) {
    const auto first = startFirst();
    ASSERT_TRUE(waitUntil(
        [&] { return bus.connection().interface()->isServiceRegistered(busName).value(); },
        busyMachineDeadline));
    const QString errors = cli.home.path() + u"/hand-off.log"_qs;
    QProcess second;
    second.setProcessEnvironment(cli.environment);
    // The output goes to a file because a detached process can go on writing there after the one
    // started here has ended.
    second.setStandardErrorFile(errors);
    second.start(installed.executable(), {u"kestrova-connect://permissions?lang=fr"_qs});
    // This covers just the process that was started. The hand-off may still be under way, so the
    // two waits below follow it to its end.
    ASSERT_TRUE(
        waitUntil([&] { return second.state() == QProcess::NotRunning; }, busyMachineDeadline));
    EXPECT_TRUE(waitUntil([&] { return settingsOf(cli).contains(u"ConnectDisplayLanguage=fr"_qs); },
                          busyMachineDeadline));
    // The log is final once a single launcher process is left; reading it earlier could miss words
    // printed at the very end.
    ASSERT_TRUE(waitUntil([&] { return launchersOfBundle(installed.path).size() == 1; },
                          busyMachineDeadline))
        << "the hand-off ended";
    QFile log(errors);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray());
}

TEST_F(InstanceOnABus, ABusNameOwnerThatDoesNotHoldTheLockGetsNoLinks) {
    Squatter squatter;
    QDBusConnection connection = bus.connection();
    // The object and the name are in place before any launcher runs, so the lock holder finds the
    // name taken and the two roles fall to different processes.
    ASSERT_TRUE(connection.registerObject(u"/org/kestrova/Connect"_qs, &squatter,
                                          QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(connection.registerService(busName));
    const auto first = startFirst();
    QProcess second;
    second.setProcessEnvironment(cli.environment);
    second.start(installed.executable(), {u"kestrova-connect://permissions?secret=abc"_qs});
    ASSERT_TRUE(
        waitUntil([&] { return second.state() == QProcess::NotRunning; }, busyMachineDeadline));
    // The second launch reports success even though the owner of the name is not the lock holder.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(squatter.received.isEmpty()) << squatter.received.join(u' ').toStdString();
}

TEST(InstanceLock, ProblemsWithTheLockFileEndWithStatusOneAndTheLogLine) {
    struct Case {
        const char* name;
        // Called once the lock's parent folder exists and before the launcher starts; it puts the
        // obstacle in the way.
        std::function<void(const QString& lock)> prepare;
    };
    const QList<Case> cases = {
        {"symbolic link",
         [](const QString& lock) {
             // The target is not created, so the link dangles. Opening it with creation would
             // follow it and make a file elsewhere.
             QFile::link(QFileInfo(lock).absolutePath() + u"/elsewhere"_qs, lock);
         }},
        {"directory", [](const QString& lock) { QDir().mkpath(lock); }},
        {"unwritable state directory",
         [](const QString& lock) {
             // The owner may still list and enter the folder but cannot create a file in it.
             QFile::setPermissions(QFileInfo(lock).absolutePath(),
                                   QFile::ReadOwner | QFile::ExeOwner);
         }},
    };
    for (const Case& test : cases) {
        if (::geteuid() == 0 && QByteArray(test.name) == "unwritable state directory")
            continue; // root writes anyway
        // Each case gets a home of its own, so one obstacle cannot affect the next case.
        CliEnvironment cli;
        const Installation installed(cli);
        QDir().mkpath(QFileInfo(lockPath(cli)).absolutePath());
        test.prepare(lockPath(cli));
        const RunResult result = cli.run({}, installed.executable());
        EXPECT_EQ(result.exitCode, 1) << test.name;
        // The bracket before the text and the line break after it pin the message as the whole
        // rest of a log line.
        EXPECT_TRUE(result.error.contains("] Connect could not acquire its native instance lock\n"))
            << test.name << ": " << result.error.constData();
    }
}

TEST(InstanceLock, OnlyAPreviewSkipsTheLock) {
    struct Case {
        QStringList arguments;
        bool locks;
    };
    // What counts is that --preview-language has a value, not that the value is known: "xx" and
    // the state "bogus" still skip the lock. Without a value, or with --preview-state alone, the
    // launch locks as usual.
    const QList<Case> cases = {
        {{u"--preview-language"_qs, u"de"_qs, u"--preview-state"_qs, u"bogus"_qs}, false},
        {{u"--preview-language"_qs, u"xx"_qs}, false},
        {{u"--preview-language"_qs}, true},
        {{u"--preview-state"_qs, u"waiting"_qs}, true},
    };
    for (const Case& test : cases) {
        CliEnvironment cli;
        const Installation installed(cli);
        Launcher launcher(cli, installed.executable(), test.arguments);
        const std::string shown = test.arguments.join(u' ').toStdString();
        if (test.locks) {
            EXPECT_TRUE(
                waitUntil([&] { return QFile::exists(lockPath(cli)); }, busyMachineDeadline))
                << shown;
        } else {
            // A lock taken late would show here; a busy machine can only hide it, never fake it.
            EXPECT_TRUE(launcher.keepsRunning(1000)) << shown;
            EXPECT_FALSE(QFile::exists(lockPath(cli))) << shown;
        }
        // None of these argument lists ends the launcher, not even the incomplete or unknown ones.
        EXPECT_EQ(launcher.process.state(), QProcess::Running) << shown;
    }
}

TEST(InstanceLock, KilledFirstInstanceLeavesNoStaleLock) {
    CliEnvironment cli;
    const Installation installed(cli);
    {
        Launcher first(cli, installed.executable());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(lockPath(cli)); }, busyMachineDeadline));
        ASSERT_TRUE(first.keepsRunning(300));
        ::kill(static_cast<pid_t>(first.process.processId()), SIGKILL);
        // SIGKILL leaves no chance to clean up, so the file may stay behind. Waiting makes sure
        // the process is gone, and with it any lock the kernel held for it, before the next one
        // starts.
        first.process.waitForFinished();
    }
    Launcher next(cli, installed.executable());
    EXPECT_TRUE(next.keepsRunning(1500)) << "the next launch holds the lock at once";
    const RunResult third = cli.run({}, installed.executable());
    // A third launch that ends with status zero acts as a second instance, which shows that the
    // one before it holds the lock and does not merely run.
    EXPECT_EQ(third.exitCode, 0);
}

TEST(InstanceLock, ExistingLockFileKeepsItsMode) {
    CliEnvironment cli;
    const Installation installed(cli);
    QDir().mkpath(QFileInfo(lockPath(cli)).absolutePath());
    // The file exists before the launcher does, with a mode wider than the private one a new lock
    // gets.
    QFile(lockPath(cli)).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(lockPath(cli)).constData(), 0644);
    Launcher first(cli, installed.executable());
    // The lock file is there from the start, so its existence tells nothing here; a second of
    // running stands in for having taken it.
    ASSERT_TRUE(first.keepsRunning(1000));
    struct stat status {};
    ::stat(QFile::encodeName(lockPath(cli)).constData(), &status);
    // The mask drops the file type bits and keeps the permissions, including setuid, setgid and
    // sticky.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(QFileInfo(lockPath(cli)).size(), 0);
}

TEST(InstanceLock, NewStateDirectoryAndLockArePrivate) {
    CliEnvironment cli;
    const Installation installed(cli);
    Launcher first(cli, installed.executable());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(lockPath(cli)); }, busyMachineDeadline));
    struct stat status {};
    ::stat(QFile::encodeName(lockPath(cli)).constData(), &status);
    // No group or other bit may be set: 0600 & 0077 is 0, while 0644 & 0077 is 0044 and would
    // fail. The folder below must be exactly 0700.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    ::stat(QFile::encodeName(QFileInfo(lockPath(cli)).absolutePath()).constData(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(InstanceLock, CopiesOutsideTheApplicationsFoldersTakeNoLock) {
    // "ApplicationsOld" begins like an applications folder, so a bare comparison of prefixes would
    // take it for one.
    for (const QString& folder : {u"ApplicationsOld"_qs, u"Downloads"_qs}) {
        CliEnvironment cli;
        const Installation copy(cli, folder);
        Launcher first(cli, copy.executable());
        Launcher second(cli, copy.executable());
        EXPECT_TRUE(first.keepsRunning(1500)) << folder.toStdString();
        // Both copies were started together, so the second has already lived through the first
        // one's wait and needs just a short check.
        EXPECT_TRUE(second.keepsRunning(100)) << folder.toStdString();
        EXPECT_FALSE(QFile::exists(lockPath(cli))) << folder.toStdString();
    }
}

TEST(Lifecycle, LinksHandedOverAtLaunchAreTakenBeforeTheWindowExists) {
    CliEnvironment cli;
    const Installation installed(cli);
    const RunResult started =
        cli.run({u"kestrova-connect://permissions?step=screen&step=control&lang=de"_qs,
                 u"kestrova-connect://pair?code=AB12-CD34&secret=abcdefghijklmnopqrstu"_qs},
                installed.executable());
    EXPECT_EQ(started.exitCode, 0);
    // The language comes from the first of the two links, so a link given at launch takes effect
    // without any other launcher to receive it.
    EXPECT_TRUE(waitUntil([&] { return settingsOf(cli).contains(u"ConnectDisplayLanguage=de"_qs); },
                          busyMachineDeadline));
    // The process that was run has ended with status zero, so whatever is found here goes on apart
    // from it.
    EXPECT_FALSE(processesOfBundle(installed.path).isEmpty()) << "the launcher goes on";
}

TEST(Lifecycle, SigtermEndsAnInstalledLauncherWithStatusZero) {
    CliEnvironment cli;
    const Installation installed(cli);
    Launcher launcher(cli, installed.executable());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(lockPath(cli)); }, busyMachineDeadline));
    // The extra half second lets startup get past the lock, so the signal meets a launcher that is
    // running normally.
    ASSERT_TRUE(launcher.keepsRunning(500));
    launcher.process.terminate();
    ASSERT_TRUE(launcher.process.waitForFinished(busyMachineDeadline));
    // Death by an unhandled signal would be reported as CrashExit, so this separates an orderly
    // end from being struck down by SIGTERM.
    EXPECT_EQ(launcher.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process.exitCode(), 0);
}

} // namespace

#include "instance_test.moc"
