// Keeping the receiver runtime alive, with real child processes: the interpreter is a small
// script that records how it was started and then behaves as the test wants.

#include "launcher/connect_app.h"
#include "platform/activity.h"
#include "platform/process.h"
#include "runtime/receiver_supervisor.h"
#include "support/log_file.h"
#include "support/test_bundle.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Records its arguments, one line per start, then waits to be ended.
const QByteArray recordingInterpreter = "#!/bin/sh\n"
                                        "echo \"$*\" >> \"$HOME/starts.log\"\n"
                                        "[ -e \"$HOME/exit-zero\" ] && exit 0\n"
                                        "exec sleep 300\n";

// Shorter than the launcher's own wait, which the end-to-end test keeps: here only the order of
// events matters.
constexpr double restartDelay = 1.0;

class SupervisionTest : public ::testing::Test {
  protected:
    SupervisionTest() : app(restartDelay) {}
    void SetUp() override {
        bundle.setInterpreter(recordingInterpreter);
        app.receiver().setLocation({bundle.interpreterPath(), bundle.clientDirectory()});
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        bundle.pair();
    }
    void TearDown() override {
        app.shutdown();
        if (app.receiver().child())
            app.receiver().child()->kill();
    }
    QStringList starts() const {
        QFile log(bundle.home.path() + u"/starts.log"_qs);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    TestBundle bundle;
    ConnectApp app;
};

TEST_F(SupervisionTest, RunChildGetsItsExactArgumentsAndHoldsTheActivity) {
    app.receiver().startAgent();
    ASSERT_TRUE(app.receiver().child() && app.receiver().child()->isRunning());
    ASSERT_TRUE(waitUntil([&] { return starts().size() == 1; }, busyMachineDeadline));
    EXPECT_EQ(starts().first(),
              u"-I -B -u "_qs + bundle.clientDirectory() + u"/app_runtime.py run"_qs);
    EXPECT_TRUE(app.receiver().errorKey().isEmpty());
    EXPECT_EQ(platform::activity::heldCount(), 1);
    app.receiver().startAgent(); // already running: nothing new
    runEventLoopFor(300);
    EXPECT_EQ(starts().size(), 1);
}

TEST_F(SupervisionTest, RestartedAfterTheDelayAfterEveryEndWithoutLimit) {
    app.receiver().startAgent();
    ASSERT_TRUE(waitUntil([&] { return starts().size() == 1; }, busyMachineDeadline));
    // A crash: the next start comes after the delay, not at once. A timer fires early by a few
    // per cent at most, so however busy the machine, the second start cannot come much sooner.
    QElapsedTimer sinceCrash;
    sinceCrash.start();
    ::kill(static_cast<pid_t>(app.receiver().child()->processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return starts().size() == 2; }, busyMachineDeadline));
    EXPECT_GE(sinceCrash.elapsed(), 900);
    // Then a receiver that exits with status 0 by itself, twice in a row.
    QFile(bundle.home.path() + u"/exit-zero"_qs).open(QIODevice::WriteOnly);
    app.receiver().child()->terminate();
    EXPECT_TRUE(waitUntil([&] { return starts().size() == 4; }, 40000)) << starts().size();
    EXPECT_EQ(platform::activity::heldCount(), 1);
}

TEST_F(SupervisionTest, ShutdownDuringTheWaitPreventsTheRestart) {
    app.receiver().startAgent();
    ASSERT_TRUE(waitUntil([&] { return starts().size() == 1; }, busyMachineDeadline));
    app.receiver().child()->kill();
    ASSERT_TRUE(waitUntil([&] { return !app.receiver().child(); }, busyMachineDeadline));
    app.shutdown();
    EXPECT_EQ(platform::activity::heldCount(), 0);
    // A restart that had stayed scheduled would be due by then, and the last pass of the event
    // loop runs whatever is due.
    runEventLoopFor(int(2 * restartDelay * 1000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.receiver().child()) << "no restart after shutdown";
    EXPECT_EQ(starts().size(), 1);
}

TEST(Supervision, MissingRuntimeFilesAreReportedAndTriedAgain) {
    struct Case {
        const char* name;
        std::function<void(const TestBundle&)> spoil;
    };
    const QList<Case> cases = {
        {"interpreter absent", [](const TestBundle& b) { QFile::remove(b.interpreterPath()); }},
        {"interpreter not executable",
         [](const TestBundle& b) { QFile(b.interpreterPath()).setPermissions(QFile::ReadOwner); }},
        {"script absent",
         [](const TestBundle& b) { QFile::remove(b.clientDirectory() + u"/app_runtime.py"_qs); }},
    };
    for (const Case& test : cases) {
        TestBundle bundle;
        bundle.setInterpreter(recordingInterpreter);
        bundle.pair();
        test.spoil(bundle);
        ConnectApp app;
        app.receiver().setLocation({bundle.interpreterPath(), bundle.clientDirectory()});
        ::testing::internal::CaptureStderr();
        app.receiver().startAgent();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(app.receiver().errorKey(), u"runtime.missing"_qs) << test.name;
        EXPECT_NE(logged.find("missing; trying again in 5 s"), std::string::npos)
            << test.name << ": " << logged;
        EXPECT_FALSE(app.receiver().child()) << test.name;
        EXPECT_EQ(platform::activity::heldCount(), 0) << test.name;
        app.shutdown();
    }
}

// The interpreter goes missing for a while (an upgrade replacing it): the receiver comes back
// once it is there again, and the waits grow only while the starts keep failing.
TEST_F(SupervisionTest, InterpreterThatAppearsLaterIsStartedWithAGrowingWait) {
    QFile::remove(bundle.interpreterPath());
    {
        const LogFile log;
        app.receiver().startAgent();
        EXPECT_EQ(app.receiver().errorKey(), u"runtime.missing"_qs);
        EXPECT_TRUE(log.holds("missing; trying again in 5 s")) << log.text().constData();
        // The second failure, about 5 s later, waits twice as long.
        EXPECT_TRUE(
            waitUntil([&] { return log.holds("trying again in 10 s"); }, busyMachineDeadline))
            << log.text().constData();
        bundle.setInterpreter(recordingInterpreter);
        ASSERT_TRUE(
            waitUntil([&] { return app.receiver().child() && app.receiver().child()->isRunning(); },
                      busyMachineDeadline));
    }
    EXPECT_TRUE(app.receiver().errorKey().isEmpty());
    EXPECT_EQ(platform::activity::heldCount(), 1);

    // A successful start forgets the failures: the next one waits 5 s again.
    QFile::remove(bundle.interpreterPath());
    const LogFile log;
    app.receiver().child()->kill();
    EXPECT_TRUE(waitUntil([&] { return app.receiver().errorKey() == u"runtime.missing"_qs; },
                          busyMachineDeadline));
    EXPECT_TRUE(log.holds("missing; trying again in 5 s")) << log.text().constData();
    EXPECT_FALSE(log.holds("in 20 s")) << log.text().constData();
}

TEST(Supervision, RetryWaitDoublesUpToAMinute) {
    const QList<std::pair<int, double>> waits = {{1, 5},  {2, 10}, {3, 20},   {4, 40},
                                                 {5, 60}, {6, 60}, {1000, 60}};
    for (const auto& [failures, seconds] : waits)
        EXPECT_EQ(receiverRetryDelay(failures), seconds) << failures;
}

TEST_F(SupervisionTest, RefusedLaunchIsLoggedAndAFollowingStartClearsTheError) {
    // Executable but not a program the system can run.
    writeExecutable(bundle.interpreterPath(), QByteArray("\x7f"
                                                         "ELF garbage",
                                                         11));
    ::testing::internal::CaptureStderr();
    app.receiver().startAgent();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app.receiver().errorKey(), u"runtime.start_failed"_qs);
    EXPECT_NE(logged.find("Connect child could not start: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("; trying again in 5 s"), std::string::npos) << logged;
    EXPECT_FALSE(app.receiver().child());
    EXPECT_EQ(platform::activity::heldCount(), 0);

    // Whatever the cause, the start is tried again once it can succeed.
    bundle.setInterpreter(recordingInterpreter);
    EXPECT_TRUE(
        waitUntil([&] { return app.receiver().child() && app.receiver().child()->isRunning(); },
                  busyMachineDeadline));
    EXPECT_TRUE(app.receiver().errorKey().isEmpty());
    EXPECT_EQ(platform::activity::heldCount(), 1);
}

TEST_F(SupervisionTest, NothingStartsUnpairedUninstalledOrInPreview) {
    QFile::remove(bundle.home.stateDirectory() + u"/device.json"_qs);
    app.receiver().registerStartup();
    app.receiver().startAgent();
    app.receiver().beginReceiverActivity();
    EXPECT_FALSE(app.receiver().child());

    TestBundle downloaded(u"Downloads"_qs);
    downloaded.setInterpreter(recordingInterpreter);
    downloaded.pair();
    ConnectApp uninstalled;
    uninstalled.receiver().setLocation(
        {downloaded.interpreterPath(), downloaded.clientDirectory()});
    uninstalled.receiver().registerStartup();
    uninstalled.receiver().startAgent();
    EXPECT_FALSE(uninstalled.receiver().child());

    ConnectApp preview;
    preview.previewOnly = true;
    preview.previewState = u"ready"_qs;
    preview.receiver().setLocation({downloaded.interpreterPath(), downloaded.clientDirectory()});
    preview.receiver().startAgent();
    preview.receiver().beginReceiverActivity();
    EXPECT_FALSE(preview.receiver().child());

    runEventLoopFor(500);
    EXPECT_TRUE(starts().isEmpty());
    EXPECT_EQ(platform::activity::heldCount(), 0);
    EXPECT_TRUE(app.receiver().errorKey().isEmpty());
}

TEST_F(SupervisionTest, StartupAndPairChildrenRunWithoutUnbufferedOutput) {
    app.receiver().registerStartup();
    ASSERT_TRUE(waitUntil([&] { return starts().size() == 1; }, busyMachineDeadline));
    EXPECT_EQ(starts().first(),
              u"-I -B "_qs + bundle.clientDirectory() + u"/app_runtime.py startup"_qs);
    const ConnectApp::Child pair = app.receiver().runtimeTask(u"pair"_qs);
    EXPECT_EQ(pair->executable, bundle.interpreterPath());
    EXPECT_EQ(pair->arguments,
              (QStringList{u"-I"_qs, u"-B"_qs, bundle.clientDirectory() + u"/app_runtime.py"_qs,
                           u"pair"_qs}));
    EXPECT_EQ(pair->workingDirectory, bundle.clientDirectory());
}

} // namespace
