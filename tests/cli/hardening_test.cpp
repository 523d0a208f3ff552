// The launcher tried as an attacker, a broken disk or an unlucky user would try it, from outside:
// probes in every bundle shape, secrets on the command line, early and abrupt ends.

#include "cli/cli_support.h"
#include "support/wait.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray secret = "s3cr3t_pairing-value_0123456789";

struct ProcessInfo {
    qint64 pid = 0;
    qint64 parent = 0;
    QByteArray commandLine; // arguments separated by zero bytes
    bool zombie = false;
};

std::optional<ProcessInfo> processInfo(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!status.open(QIODevice::ReadOnly) || !commandLine.open(QIODevice::ReadOnly))
        return std::nullopt;
    ProcessInfo info{pid, 0, commandLine.readAll(), false};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("PPid:"))
            info.parent = line.mid(5).trimmed().toLongLong();
        if (line.startsWith("State:"))
            info.zombie = line.contains("Z (zombie)");
    }
    return info;
}

// Live processes whose command line names something inside the bundle.
QList<ProcessInfo> processesOf(const QString& bundle) {
    QList<ProcessInfo> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const auto info = processInfo(pid);
        if (info && !info->zombie && info->commandLine.contains(bundle.toUtf8()))
            found.append(*info);
    }
    return found;
}

bool isGone(qint64 pid) {
    const auto info = processInfo(pid);
    return !info || info->zombie;
}

// Whether the process has a handler for the signal (SigCgt of /proc/<pid>/status).
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Whether any descriptor of the process is open on the file.
bool holdsFile(qint64 pid, const QString& path) {
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(folder + u'/' + fd) == path)
            return true;
    }
    return false;
}

// Whether the process's descriptor is marked close-on-exec (the flags of /proc/<pid>/fdinfo).
bool closesOnExec(qint64 pid, int fd) {
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("flags:"))
            return line.mid(6).trimmed().toUInt(nullptr, 8) & O_CLOEXEC;
    }
    return false;
}

// A copy under the test's home (installed unless told otherwise), paired, both permissions
// granted, set up before.
class InstalledCopy {
  public:
    explicit InstalledCopy(const QString& folder = u"Applications"_qs) : installed(cli, folder) {
        const QString home = cli.home.path();
        writeFile(home + u"/.kestrova-remote/device.json"_qs, R"({"device_id":"D-7"})");
        writeFile(home + u"/.config/kestrova-connect/privacy.json"_qs,
                  R"({"screen_recording":true,"accessibility":true})");
        writeFile(home + u"/.config/" KC_RECEIVER_BUNDLE_IDENTIFIER ".conf"_qs,
                  "[General]\nsetupWindowPresented=true\n");
    }
    std::optional<qint64> onlineReceiver() const {
        QFile file(cli.home.path() + u"/.kestrova-remote/connection-status.json"_qs);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject status = QJsonDocument::fromJson(file.readAll()).object();
        if (status.value(u"state"_qs) != u"online"_qs)
            return std::nullopt;
        return status.value(u"pid"_qs).toInteger();
    }
    QString settings() const {
        QFile file(cli.home.path() + u"/.config/" KC_RECEIVER_BUNDLE_IDENTIFIER ".conf"_qs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    CliEnvironment cli;
    Installation installed;
};

QByteArray withoutExecutableKey(const QByteArray& plist) {
    QByteArray result = plist;
    const qsizetype key = result.indexOf("<key>CFBundleExecutable</key>");
    const qsizetype valueEnd = result.indexOf("</string>", key);
    result.remove(key, valueEnd + 9 - key);
    return result;
}

TEST(Probe, AnsweredByTheApplicationInEveryBundleShape) {
    CliEnvironment cli;
    writeFile(cli.home.path() + u"/.config/kestrova-connect/privacy.json"_qs,
              R"({"screen_recording":true,"accessibility":false})");
    const QByteArray answer = "{\"screen_recording\":true,\"accessibility\":0}\n";

    // A bundle whose Info.plist names no executable: the bundle's executable is the application.
    const Installation shapeless(cli, u"Downloads"_qs);
    const QString plistPath = shapeless.path + u"/Contents/Info.plist"_qs;
    QFile plist(plistPath);
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    const QByteArray stripped = withoutExecutableKey(plist.readAll());
    plist.close();
    writeFile(plistPath, stripped);
    const QString application = shapeless.path + u"/Contents/MacOS/kestrova-connect-app"_qs;
    const RunResult check = cli.run({u"--self-check"_qs}, application);
    EXPECT_EQ(check.json().value(u"executable"_qs).toString(), application);

    // The application run as a bare executable.
    const QString bare = cli.home.path() + u"/bin/kestrova-connect-app"_qs;
    QDir().mkpath(QFileInfo(bare).absolutePath());
    ASSERT_TRUE(QFile::copy(application, bare));

    for (const QString& executable : {application, bare}) {
        const RunResult probe = cli.run({u"--permission-probe"_qs}, executable, 5000);
        EXPECT_EQ(probe.exitCode, 0) << executable.toStdString();
        EXPECT_EQ(probe.output, answer) << executable.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(cli.home.path() + u"/.kestrova-remote"_qs))
        << "no probe became a launcher";
}

TEST(Probe, ALauncherWhoseBundleNamesNoExecutableStartsNoLaunchers) {
    // Not installed, so no lock stops a launcher that a probe might have become.
    InstalledCopy copy(u"Downloads"_qs);
    const QString plistPath = copy.installed.path + u"/Contents/Info.plist"_qs;
    QFile plist(plistPath);
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    const QByteArray stripped = withoutExecutableKey(plist.readAll());
    plist.close();
    writeFile(plistPath, stripped);
    Launcher launcher(copy.cli, copy.installed.path + u"/Contents/MacOS/kestrova-connect-app"_qs);
    qsizetype most = 0;
    QStringList childrenOfProbes;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5000) {
        const QList<ProcessInfo> processes = processesOf(copy.installed.path);
        most = std::max(most, processes.size());
        QSet<qint64> probePids;
        for (const ProcessInfo& process : processes) {
            if (process.commandLine.contains("--permission-probe"))
                probePids.insert(process.pid);
        }
        for (const ProcessInfo& process : processes) {
            if (probePids.contains(process.parent))
                childrenOfProbes.append(QString::fromUtf8(process.commandLine));
        }
        QThread::msleep(10);
    }
    // A probe that had become a launcher would start children of its own.
    EXPECT_TRUE(childrenOfProbes.isEmpty()) << childrenOfProbes.join(u'\n').toStdString();
    // The launcher, its receiver, one probe and a login registration at most.
    EXPECT_LE(most, 4);
    EXPECT_TRUE(launcher.keepsRunning(10));
}

TEST(Probe, PrivacyAnswersThatExistButCannotBeReadGrantNothing) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        QByteArray expected;
    };
    const QByteArray neither = R"({"screen_recording":false,"accessibility":0})";
    const QByteArray both = R"({"screen_recording":true,"accessibility":1})";
    const QList<Case> cases = {
        {"fifo", [](const QString& path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
         neither},
        {"link to /dev/zero", [](const QString& path) { QFile::link(u"/dev/zero"_qs, path); },
         neither},
        {"folder", [](const QString& path) { QDir().mkpath(path); }, neither},
        {"loop of links", [](const QString& path) { QFile::link(path, path); }, neither},
        {"over 64 KiB",
         [](const QString& path) {
             writeFile(path, R"({"screen_recording":true,"accessibility":true})" +
                                 QByteArray(64 * 1024, ' '));
         },
         neither},
        {"unreadable",
         [](const QString& path) {
             writeFile(path, R"({"screen_recording":true,"accessibility":true})");
             QFile::setPermissions(path, QFileDevice::Permissions());
         },
         ::geteuid() == 0 ? both : neither}, // root reads it anyway
        {"dangling link", [](const QString& path) { QFile::link(path + u".gone"_qs, path); }, both},
    };
    for (const Case& test : cases) {
        CliEnvironment cli;
        cli.environment.insert(u"DISPLAY"_qs, u":0"_qs); // with no answers at all, X11 grants
        cli.environment.remove(u"XDG_SESSION_TYPE"_qs);
        const QString path = cli.home.path() + u"/.config/kestrova-connect/privacy.json"_qs;
        QDir().mkpath(QFileInfo(path).absolutePath());
        test.make(path);
        const RunResult result = cli.run({u"--permission-probe"_qs}, bundleExecutable(), 5000);
        EXPECT_EQ(result.exitCode, 0) << test.name;
        EXPECT_EQ(result.output, test.expected + '\n') << test.name;
    }
}

TEST(Links, NoProcessKeepsASecretInItsCommandLineOrEnvironment) {
    InstalledCopy copy;
    const QString link =
        u"kestrova-connect://pair?code=AB12-CD34&lang=de&secret="_qs + QString::fromLatin1(secret);
    const RunResult started =
        copy.cli.run({u"--permissions"_qs, link}, copy.installed.executable());
    EXPECT_EQ(started.exitCode, 0) << "the launch returns at once and the launcher goes on";
    // The language the link asks for shows that the link itself arrived.
    ASSERT_TRUE(waitUntil([&] { return copy.settings().contains(u"ConnectDisplayLanguage=de"_qs); },
                          busyMachineDeadline));
    const QList<qint64> launchers = processesOfBundle(copy.installed.path);
    ASSERT_FALSE(launchers.isEmpty());
    int launchersRead = 0;
    for (const qint64 pid : launchers) {
        // A probe, started every 2 s, may be listed and end a moment later; it is no launcher.
        const auto own = processInfo(pid);
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!own || !environment.open(QIODevice::ReadOnly) ||
            own->commandLine.contains("--permission-probe"))
            continue;
        EXPECT_FALSE(environment.readAll().contains(secret));
        EXPECT_FALSE(own->commandLine.contains(secret)) << own->commandLine.constData();
        EXPECT_TRUE(own->commandLine.contains("--permissions")) << "the other arguments stay";
        ++launchersRead;
    }
    EXPECT_GE(launchersRead, 1) << "the launcher goes on";
    for (const ProcessInfo& process : processesOf(copy.installed.path))
        EXPECT_FALSE(process.commandLine.contains(secret)) << process.pid;
}

// Descriptors the launcher was started with, one of them announced as carrying links without
// being a sealed memory file, reach none of its children; the announced one is closed at once.
TEST(Descriptors, InheritedOnesReachNoChild) {
    InstalledCopy copy;
    const QString marker = copy.cli.home.path() + u"/inherited"_qs;
    writeFile(marker, "kestrova-connect://permissions?lang=de\n");
    copy.cli.environment.insert(u"KESTROVA_CONNECT_LINK_FD"_qs, u"41"_qs);
    const QByteArray markerName = QFile::encodeName(marker);
    QProcess launcher;
    launcher.setProcessEnvironment(copy.cli.environment);
    launcher.setChildProcessModifier([&markerName] {
        const int fd = ::open(markerName.constData(), O_RDONLY);
        ::dup2(fd, 40);
        ::dup2(fd, 41);
    });
    launcher.start(copy.installed.executable(), {});
    ASSERT_TRUE(launcher.waitForStarted());
    const qint64 pid = launcher.processId();
    std::optional<qint64> receiver;
    ASSERT_TRUE(waitUntil([&] { return (receiver = copy.onlineReceiver()).has_value(); },
                          busyMachineDeadline));
    EXPECT_FALSE(holdsFile(*receiver, marker)) << "the receiver";
    EXPECT_FALSE(QFileInfo(QStringLiteral("/proc/%1/fd/41").arg(pid)).exists())
        << "the announced descriptor stays open in the launcher";
    // Probes live for milliseconds, too short to be caught every time: the launcher's own copy
    // of the descriptor is close-on-exec, so no child it starts later receives it either.
    EXPECT_TRUE(closesOnExec(pid, 40));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 5000) {
        for (const ProcessInfo& process : processesOf(copy.installed.path)) {
            if (process.parent == pid) {
                EXPECT_FALSE(holdsFile(process.pid, marker)) << process.commandLine.constData();
            }
        }
        QThread::msleep(2);
    }
    launcher.kill();
    launcher.waitForFinished();
}

TEST(Descriptors, AStandardStreamWhoseReaderHasGoneEndsNothing) {
    // An opener that started the launcher and ended, leaving it a pipe with no reader for its
    // standard error; the refused state folder makes the launcher log a line at once.
    InstalledCopy copy;
    const QByteArray folder = QFile::encodeName(copy.cli.home.path() + u"/.kestrova-remote"_qs);
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    QProcess launcher;
    launcher.setProcessEnvironment(copy.cli.environment);
    launcher.setChildProcessModifier([] {
        int ends[2];
        if (::pipe(ends) == 0) {
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
        }
    });
    launcher.start(copy.installed.executable(), {});
    ASSERT_TRUE(launcher.waitForStarted());
    EXPECT_FALSE(launcher.waitForFinished(2000))
        << "ended with status " << launcher.exitCode() << ", signal " << launcher.exitStatus();
    launcher.kill();
    launcher.waitForFinished();
}

TEST(Lifecycle, TerminationIsOrderlyFromBeforeTheFirstChildStarts) {
    // The signal is sent as soon as it is caught. Whether the first child has started by then
    // depends on how busy the machine is, so the rounds go on until three of them hit the window
    // before any child, and every round, early or not, must end in order.
    int early = 0;
    for (int attempt = 0; attempt < 12 && early < 3; ++attempt) {
        InstalledCopy copy;
        Launcher launcher(copy.cli, copy.installed.executable());
        const qint64 pid = launcher.process.processId();
        ASSERT_TRUE(waitUntil([&] { return catches(pid, SIGTERM); }, busyMachineDeadline));
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        bool childBefore = false;
        for (const ProcessInfo& process : processesOf(copy.installed.path))
            childBefore = childBefore || process.parent == pid;
        early += childBefore ? 0 : 1;
        ASSERT_TRUE(launcher.process.waitForFinished(busyMachineDeadline));
        EXPECT_EQ(launcher.process.exitStatus(), QProcess::NormalExit) << attempt;
        EXPECT_EQ(launcher.process.exitCode(), 0) << attempt;
        EXPECT_TRUE(waitUntil([&] { return processesOf(copy.installed.path).isEmpty(); },
                              busyMachineDeadline))
            << "the receiver ended with the launcher";
    }
    EXPECT_GT(early, 0) << "no round reached the launcher before its first child";
}

TEST(Lifecycle, ChildrenEndWithAKilledLauncherAndARelaunchRunsOneReceiver) {
    InstalledCopy copy;
    std::optional<qint64> first;
    {
        Launcher launcher(copy.cli, copy.installed.executable());
        ASSERT_TRUE(waitUntil([&] { return (first = copy.onlineReceiver()).has_value(); },
                              busyMachineDeadline));
        ::kill(static_cast<pid_t>(launcher.process.processId()), SIGKILL);
        launcher.process.waitForFinished();
    }
    EXPECT_TRUE(waitUntil([&] { return isGone(*first); }, busyMachineDeadline))
        << "the receiver outlived its launcher";
    Launcher relaunched(copy.cli, copy.installed.executable());
    std::optional<qint64> second;
    ASSERT_TRUE(
        waitUntil([&] { return (second = copy.onlineReceiver()).has_value() && *second != *first; },
                  busyMachineDeadline));
    runEventLoopFor(1000);
    int receivers = 0;
    for (const ProcessInfo& process : processesOf(copy.installed.path))
        receivers += process.commandLine.contains("app_runtime.py") &&
                     process.commandLine.endsWith(QByteArray("run") + '\0');
    EXPECT_EQ(receivers, 1);
}

} // namespace

namespace {

// A state folder that another user owns, or that others may write to, could hand the launcher a
// planted device link or take what it writes: the launcher runs on without reading or writing
// there (no receiver, no lock, nothing published) and says why.
TEST(StateFolder, AFolderOfAnotherUserOrOpenToOthersIsNeverUsed) {
    struct Case {
        const char* name;
        unsigned owner; // 0: the user running the tests
        unsigned mode;
    };
    const unsigned me = ::geteuid();
    const QList<Case> cases = {
        {"owned by another user", 65534, 0700},
        {"writable by everyone", me, 0777},
        {"writable by the group", me, 0770},
    };
    for (const Case& test : cases) {
        InstalledCopy copy;
        const QString folder = copy.cli.home.path() + u"/.kestrova-remote"_qs;
        const QByteArray path = QFile::encodeName(folder);
        ASSERT_EQ(::chmod(path.constData(), test.mode), 0);
        ASSERT_EQ(::chown(path.constData(), test.owner ? test.owner : me, -1), 0);
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);
        Launcher launcher(copy.cli, copy.installed.executable());
        EXPECT_TRUE(launcher.keepsRunning(2000)) << test.name;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), before) << test.name;
        EXPECT_TRUE(processesOf(copy.installed.path + u"/Contents/Resources/Client"_qs).isEmpty())
            << test.name << ": no receiver runs on a planted device link";
        launcher.process.terminate();
        launcher.process.waitForFinished(10000);
        const QByteArray logged = launcher.process.readAllStandardError();
        EXPECT_TRUE(logged.contains("does not use " + path)) << test.name << ": " << logged.data();
        ::chown(path.constData(), me, -1);
    }
}

} // namespace
