// Child processes as the launcher starts them: streams, environment, ends, signals, and nothing
// of the launcher's own leaking into a child.

#include "launcher/instance.h"
#include "platform/process.h"
#include "support/test_bundle.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using platform::ChildProcess;
using platform::Stream;

std::shared_ptr<ChildProcess> shell(const QString& script) {
    auto child = ChildProcess::create();
    child->executable = u"/bin/sh"_qs;
    child->arguments = {u"-c"_qs, script};
    child->standardOutput = Stream::Pipe;
    return child;
}

// Runs the child to its end and returns it.
std::shared_ptr<ChildProcess> runToEnd(const std::shared_ptr<ChildProcess>& child) {
    bool ended = false;
    child->setEndHandler([&](const std::shared_ptr<ChildProcess>& self) {
        EXPECT_EQ(self, child);
        ended = true;
    });
    EXPECT_FALSE(child->launch());
    EXPECT_TRUE(waitUntil([&] { return ended; }, busyMachineDeadline));
    return child;
}

// The children of this process, running or ended and not yet reaped ("Z").
QStringList children(bool onlyZombies = false) {
    QStringList found;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        QFile stat(u"/proc/"_qs + entry + u"/stat"_qs);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 1 && (!onlyZombies || fields.at(0) == u"Z") && fields.at(1) == self)
            found.append(entry);
    }
    return found;
}

QStringList zombieChildren() {
    return children(true);
}

TEST(ChildProcess, StatusSignalAndOutput) {
    const auto exited = runToEnd(shell(u"echo out; echo err >&2; exit 3"_qs));
    EXPECT_EQ(exited->terminationStatus(), 3);
    EXPECT_FALSE(exited->endedBySignal());
    EXPECT_EQ(exited->standardOutputData(), QByteArray("out\n"));
    EXPECT_FALSE(exited->isRunning());

    const auto killed = runToEnd(shell(u"kill -9 $$"_qs));
    EXPECT_TRUE(killed->endedBySignal());
    EXPECT_EQ(killed->terminationStatus(), 9);

    // Output read at the end arrives whole, a pipe's full included; the line of a child that
    // leaves a grandchild holding the pipe too.
    for (const int size : {0, 1, 65536}) {
        const auto child = shell(QStringLiteral("head -c %1 /dev/zero").arg(size));
        child->readsOutputAtEnd = true;
        EXPECT_EQ(runToEnd(child)->standardOutputData().size(), size);
    }
    const auto detaching = shell(u"echo line; sleep 5 &"_qs);
    detaching->readsOutputAtEnd = true;
    EXPECT_EQ(runToEnd(detaching)->standardOutputData(), QByteArray("line\n"));
}

TEST(ChildProcess, InputPipeEnvironmentAndWorkingDirectory) {
    QTemporaryDir directory;
    auto child = shell(u"read line; echo \"$line|$KC_ONLY|$HOME|$(pwd)\""_qs);
    child->standardInput = Stream::Pipe;
    child->environment = QStringList{u"KC_ONLY=yes"_qs};
    child->workingDirectory = directory.path();
    bool ended = false;
    child->setEndHandler([&](const auto&) { ended = true; });
    ASSERT_FALSE(child->launch());
    child->writeStandardInput("hello\n");
    child->closeStandardInput();
    ASSERT_TRUE(waitUntil([&] { return ended; }, busyMachineDeadline));
    EXPECT_EQ(child->standardOutputData(),
              "hello|yes||" + QFileInfo(directory.path()).canonicalFilePath().toUtf8() + "\n");
}

TEST(ChildProcess, NullDeviceAndTerminate) {
    auto child = shell(u"echo gone; exec sleep 30"_qs);
    child->standardOutput = Stream::NullDevice;
    bool ended = false;
    child->setEndHandler([&](const auto&) { ended = true; });
    ASSERT_FALSE(child->launch());
    EXPECT_TRUE(child->isRunning());
    EXPECT_GT(child->processId(), 0);
    child->terminate();
    ASSERT_TRUE(waitUntil([&] { return ended; }, busyMachineDeadline));
    EXPECT_TRUE(child->endedBySignal());
    EXPECT_EQ(child->terminationStatus(), 15);
    EXPECT_TRUE(child->standardOutputData().isEmpty());
}

// A child that floods its output is read to its end, and only the first 64 KiB are kept.
TEST(ChildProcess, OutputKeptIsBoundedAndTheRestIsDrained) {
    struct Case {
        QString script;
        qsizetype kept;
    };
    const QList<Case> cases = {
        {u"printf 'short'"_qs, 5},
        {u"head -c 65536 /dev/zero"_qs, 65536},
        {u"head -c 20000000 /dev/zero"_qs, 65536},
    };
    for (const Case& test : cases) {
        const auto child = runToEnd(shell(test.script));
        EXPECT_TRUE(child->exitedWithZero())
            << "it wrote everything: " << test.script.toStdString();
        EXPECT_EQ(child->standardOutputData().size(), test.kept) << test.script.toStdString();
    }
}

// Stopping a child: SIGTERM, and SIGKILL once the grace period has passed without its end.
TEST(ChildProcess, StopKillsAChildThatOutlivesTheGracePeriod) {
    QTemporaryDir folder;
    struct Case {
        QString script;
        int endingSignal;
    };
    const QList<Case> cases = {
        {u"touch ready; exec sleep 30"_qs, SIGTERM},
        {u"trap '' TERM; touch ready; while :; do :; done"_qs, SIGKILL},
    };
    for (const Case& test : cases) {
        QFile::remove(folder.path() + u"/ready"_qs);
        const auto child = shell(test.script);
        child->workingDirectory = folder.path();
        bool ended = false;
        child->setEndHandler([&](const std::shared_ptr<ChildProcess>&) { ended = true; });
        ASSERT_FALSE(child->launch());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder.path() + u"/ready"_qs); },
                              busyMachineDeadline));
        child->stop(0.3);
        const bool endedInTime = waitUntil([&] { return ended; }, busyMachineDeadline);
        child->kill();
        ASSERT_TRUE(endedInTime) << test.script.toStdString();
        EXPECT_TRUE(child->endedBySignal()) << test.script.toStdString();
        EXPECT_EQ(child->terminationStatus(), test.endingSignal) << test.script.toStdString();
    }
}

TEST(ChildProcess, LaunchFailuresAreReported) {
    QTemporaryDir directory;
    writeExecutable(directory.path() + u"/garbage"_qs, "\x7f"
                                                       "ELF nonsense");
    for (const QString& executable :
         {directory.path() + u"/missing"_qs, directory.path() + u"/garbage"_qs, directory.path()}) {
        auto child = ChildProcess::create();
        child->executable = executable;
        const auto error = child->launch();
        ASSERT_TRUE(error) << executable.toStdString();
        EXPECT_FALSE(error->isEmpty());
        EXPECT_FALSE(child->isRunning());
    }
}

// Descriptors this process inherited from whoever started it and passes on to its own children
// (the test runner's, not the launcher's).
QStringList inheritableDescriptors() {
    QStringList list;
    for (const QString& entry : QDir(u"/proc/self/fd"_qs).entryList(QDir::System | QDir::Files)) {
        const int fd = entry.toInt();
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC))
            list.append(entry);
    }
    return list;
}

TEST(ChildProcess, NoDescriptorOfTheLauncherReachesAChild) {
    const QStringList inherited = inheritableDescriptors();
    TestBundle bundle;
    ASSERT_EQ(claimNativeInstance(), 1);
    ASSERT_GE(nativeInstanceLock, 0);
    // ls lists its own descriptors: the three standard streams and whatever the test runner
    // passed on to this process, nothing else.
    auto child = ChildProcess::create();
    child->executable = u"/bin/ls"_qs;
    child->arguments = {u"-l"_qs, u"/proc/self/fd"_qs};
    child->standardOutput = Stream::Pipe;
    runToEnd(child);
    const QString listing = QString::fromUtf8(child->standardOutputData());
    QStringList descriptors;
    for (const QString& line : listing.split(u'\n')) {
        const qsizetype arrow = line.indexOf(u" -> "_qs);
        // Leave out the folder ls itself opened to read the list.
        if (arrow > 0 && !line.mid(arrow + 4).startsWith(u"/proc/"_qs))
            descriptors.append(line.left(arrow).section(u' ', -1));
    }
    QStringList expected = QStringList{u"0"_qs, u"1"_qs, u"2"_qs} + inherited;
    expected.sort();
    descriptors.sort();
    EXPECT_EQ(descriptors, expected) << listing.toStdString();
    EXPECT_FALSE(listing.contains(u"native-launcher.lock"_qs));
    ::close(nativeInstanceLock);
    nativeInstanceLock = -1;
}

TEST(ChildProcess, NoChildIsLeftAZombie) {
    for (int i = 0; i < 5; ++i)
        runToEnd(shell(u"exit 0"_qs));
    // Dropped while still running, and started detached: reaped all the same once they end.
    {
        auto dropped = shell(u"sleep 0.2"_qs);
        ASSERT_FALSE(dropped->launch());
    }
    auto detached = shell(u"sleep 0.2"_qs);
    ASSERT_TRUE(detached->launchDetached());
    // Once both have ended, none is left unreaped: no child at all remains.
    EXPECT_TRUE(waitUntil([] { return children().isEmpty(); }, busyMachineDeadline))
        << "unreaped: " << zombieChildren().join(u' ').toStdString();
}

} // namespace
