// An installed, paired launcher with the development receiver runtime, seen from outside: the
// published state, the receiver kept alive, and a restart on a permission change.

#include "cli/cli_support.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs a copy of the bundle in a home of its own and judges it by the JSON files it writes there.
// The test and the launcher meet through that home: permission answers go in as whole files, and
// state and process ids are read back by polling. The pairing file and the first grants are
// written before the launcher starts. The test is one sequence in which each receiver's pid is the
// baseline for the next step, so its steps cannot be reordered.
class InstalledLauncher : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString applications = cli.home.path() + u"/Applications"_qs;
        QDir().mkpath(applications);
        bundle = applications + u"/Kestrova Remote MCP.app"_qs;
        // The target must not exist yet: cp would then put the bundle inside it instead of giving
        // the copy this name.
        ASSERT_EQ(QProcess::execute(u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), bundle}),
                  0);
        writeHomeFile(u".kestrova-remote/device.json"_qs, R"({"device_id":"D-42"})");
        // Both start as granted, so that withdrawing one later is a real change.
        grant(true, true);
        launcher.setProcessEnvironment(cli.environment);
        launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launcher.start(bundleExecutable(bundle), {});
        ASSERT_TRUE(launcher.waitForStarted());
    }
    void TearDown() override {
        launcher.terminate();
        if (!launcher.waitForFinished(5000))
            launcher.kill();
        // The receiver ends on the launcher's SIGTERM; make sure nothing is left behind.
        if (const auto pid = receiverPid())
            ::kill(static_cast<pid_t>(*pid), SIGKILL);
    }
    // Whole files by rename: the running launcher probes every few seconds and must never see a
    // half-written answer, which would count as a change of its own.
    void writeHomeFile(const QString& relative, const QByteArray& content) {
        const QString path = cli.home.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        ASSERT_TRUE(file.commit());
    }
    void grant(bool screen, bool accessibility) {
        writeHomeFile(u".config/kestrova-connect/privacy.json"_qs,
                      QJsonDocument(QJsonObject{{"screen_recording", screen},
                                                {"accessibility", accessibility}})
                          .toJson());
    }
    QJsonObject readHomeJson(const QString& relative) const {
        QFile file(cli.home.path() + u'/' + relative);
        // A missing file and unparsable content both give an empty object, which pollers take as
        // "not yet".
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QJsonObject published() const {
        return readHomeJson(u".kestrova-remote/permissions-native.json"_qs);
    }
    std::optional<qint64> receiverPid() const {
        const QJsonObject status = readHomeJson(u".kestrova-remote/connection-status.json"_qs);
        // A pid counts only while the state is online; a status without a pid gives 0, not
        // nullopt.
        if (status.value(u"state"_qs).toString() != u"online")
            return std::nullopt;
        return status.value(u"pid"_qs).toInteger();
    }
    template <typename Condition> bool waitFor(Condition condition, int timeoutMs) {
        QElapsedTimer elapsed;
        elapsed.start();
        // The condition is tried before the deadline, so it runs at least once, even with a
        // timeout of 0.
        while (!condition()) {
            if (elapsed.elapsed() > timeoutMs || launcher.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    CliEnvironment cli;
    QString bundle;
    QProcess launcher;
};

TEST_F(InstalledLauncher, PublishesItsStateAndKeepsTheReceiverAlive) {
    // Counts top-level keys, 0 while there is no file; a key added to the published state changes
    // this number.
    ASSERT_TRUE(waitFor([&] { return published().size() == 18; }, busyMachineDeadline));
    struct stat status {};
    ::stat(QFile::encodeName(cli.home.path() + u"/.kestrova-remote/permissions-native.json"_qs)
               .constData(),
           &status);
    // The mask drops the file type: 0100600 becomes 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_TRUE(waitFor(
        [&] {
            // One read for all three flags, so that they come from the same published state.
            const QJsonObject state = published();
            return state.value(u"agent_running"_qs).toBool() &&
                   state.value(u"online"_qs).toBool() && state.value(u"ready"_qs).toBool();
        },
        busyMachineDeadline))
        << QJsonDocument(published()).toJson().constData();
    EXPECT_EQ(published().value(u"pid"_qs).toInteger(), launcher.processId());

    // A killed receiver comes back, as a new process, about five seconds later.
    const qint64 first = receiverPid().value_or(0);
    // Pid 0 would make kill signal the test's own process group.
    ASSERT_GT(first, 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    // The status file can still name the killed process, so only a different pid proves a restart.
    ASSERT_TRUE(
        waitFor([&] { return receiverPid() && *receiverPid() != first; }, busyMachineDeadline));

    // A grant that changes restarts the running receiver once.
    const qint64 second = *receiverPid();
    grant(true, false);
    ASSERT_TRUE(
        waitFor([&] { return receiverPid() && *receiverPid() != second; }, busyMachineDeadline));
    const qint64 third = *receiverPid();
    EXPECT_EQ(published().value(u"accessibility"_qs), QJsonValue(false));
    // Longer than the five-second restart delay, so a needless restart would show as another pid,
    // or as 0 while offline.
    QThread::sleep(7);
    EXPECT_EQ(receiverPid().value_or(0), third) << "the same answer again restarts nothing";
}

} // namespace
