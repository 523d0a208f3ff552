// Installing from elsewhere: opening an installed copy, copying under a hidden name, the hand-off
// with "--permissions", and the setup button's next step.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "platform/process.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "support/fakes.h"
#include "support/test_bundle.h"

#include <QDirIterator>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Drives a ConnectApp through its install step, with real files and a real cp but a fake workspace
// that records which applications and pages would be opened. installAndOpen either opens a copy
// that is already there or starts installTask. Once that copy is done, control passes to the
// installed one, and a failure shows an alert instead. The InstallTest cases check that path
// through the installing flag, the workspace's records, the alerts and what lies on disk. The last
// test needs no fixture and checks which step continueSetup picks for a given state.
const QString bundleName = u"Kestrova Remote MCP.app"_qs;

// A copy running from the Downloads folder, with real files to copy.
class InstallTest : public ::testing::Test {
  protected:
    // Lays down a small marker file as the launcher, so a test can tell from its arrival at the
    // destination that the bundle's contents were copied. The window is built here because the
    // setup button is checked later.
    void SetUp() override {
        QDir().mkpath(bundle.path + u"/Contents/MacOS"_qs);
        QFile marker(bundle.path + u"/Contents/MacOS/kestrova-connect"_qs);
        marker.open(QIODevice::WriteOnly);
        marker.write("launcher");
        app.buildWindow();
    }
    void TearDown() override { app.shutdown(); }
    QString homeApplications() const { return bundle.home.path() + u"/Applications"_qs; }
    // QDir::Hidden is needed because the names start with a dot. Without it the list would be
    // empty even with a leftover present, and the checks for no leftovers would prove nothing.
    QStringList hiddenCopies() const {
        return QDir(homeApplications())
            .entryList({u".Kestrova-install-*"_qs}, QDir::Dirs | QDir::Hidden);
    }
    // Relies on installTask being cleared when the copy ends. A failed ASSERT leaves only this
    // helper, so the calling test goes on with its own checks and cleanup.
    void waitForTheCopy() {
        ASSERT_TRUE(waitUntil([&] { return !app.installTask; }, busyMachineDeadline));
        runEventLoopFor(100);
    }
    // Members are destroyed in reverse order, so app, declared last, goes before the fakes and the
    // bundle.
    TestBundle bundle{u"Downloads"_qs};
    FakeWorkspace workspace;
    AlertAnswers alerts;
    ConnectApp app;
};

TEST_F(InstallTest, AnInstalledCopyIsOpenedAndNothingIsCopied) {
    // An empty folder with the right name is enough to count as an installed copy.
    QDir().mkpath(homeApplications() + u'/' + bundleName);
    app.installAndOpen();
    EXPECT_EQ(workspace.openedApplications,
              QStringList{homeApplications() + u'/' + bundleName + u" --permissions"_qs});
    EXPECT_FALSE(app.installing);
    EXPECT_FALSE(app.installTask);
    EXPECT_TRUE(hiddenCopies().isEmpty());
}

TEST_F(InstallTest, CopyGoesUnderAHiddenNameThenTheFinalOne) {
    // "/Applications" is not writable here, so the copy goes to the home Applications folder.
    if (QFileInfo(u"/Applications"_qs).isWritable())
        GTEST_SKIP() << "this machine has a writable /Applications";
    app.installAndOpen();
    EXPECT_TRUE(app.installing);
    ASSERT_TRUE(app.installTask);
    EXPECT_EQ(app.installTask->executable, u"/bin/cp"_qs);
    // cp takes its target last. It is read now because installTask is gone once the copy ends. The
    // pattern wants an upper-case UUID in groups of 8, 4, 4, 4 and 12 digits, such as
    // .Kestrova-install-0A1B2C3D-1111-2222-3333-0123456789AB.app.
    const QString temporary = app.installTask->arguments.last();
    EXPECT_TRUE(QFileInfo(temporary).fileName().contains(QRegularExpression(
        u"^\\.Kestrova-install-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.app$"_qs)))
        << temporary.toStdString();
    app.installAndOpen(); // a second click meanwhile does nothing
    waitForTheCopy();
    const QString destination = homeApplications() + u'/' + bundleName;
    EXPECT_TRUE(QFile::exists(destination + u"/Contents/MacOS/kestrova-connect"_qs));
    EXPECT_TRUE(hiddenCopies().isEmpty());
    // Exactly one entry also shows that the second click led to no second hand-off.
    EXPECT_EQ(workspace.openedApplications, QStringList{destination + u" --permissions"_qs});
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(app.installing) << "the hand-off ends this copy; it stays installing until then";
}

TEST_F(InstallTest, ACopyWaitsForAnUninstallUnderWayThenGoes) {
    if (QFileInfo(u"/Applications"_qs).isWritable())
        GTEST_SKIP() << "this machine has a writable /Applications";
    // An uninstall holds the install lock while it removes (a descriptor of its own: flock
    // locks of two open files exclude each other even within one process).
    const QString lock = bundle.home.path() + u"/.kestrova-remote/install.lock"_qs;
    QDir().mkpath(QFileInfo(lock).absolutePath());
    const int uninstalling = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT, 0600);
    // LOCK_NB makes the test fail at once rather than hang if the lock is already taken.
    ASSERT_EQ(::flock(uninstalling, LOCK_EX | LOCK_NB), 0);
    app.installAndOpen();
    EXPECT_TRUE(app.installing);
    runEventLoopFor(700);
    EXPECT_FALSE(app.installTask) << "no copy starts while the uninstall runs";
    EXPECT_TRUE(hiddenCopies().isEmpty());

    ::close(uninstalling);
    const QString destination = homeApplications() + u'/' + bundleName;
    // Closing the descriptor released the lock. waitForTheCopy would not do here: installTask is
    // still null until the waiting copy starts, so it could return too early.
    ASSERT_TRUE(
        waitUntil([&] { return !workspace.openedApplications.isEmpty(); }, busyMachineDeadline));
    EXPECT_EQ(workspace.openedApplications, QStringList{destination + u" --permissions"_qs});
    EXPECT_TRUE(QFile::exists(destination + u"/Contents/MacOS/kestrova-connect"_qs));
    // The copy in turn holds the lock, so an uninstall now waits for it.
    const int later = ::open(QFile::encodeName(lock).constData(), O_RDWR);
    EXPECT_NE(::flock(later, LOCK_EX | LOCK_NB), 0);
    ::close(later);
}

TEST_F(InstallTest, FailedCopyLeavesNothingBehindAndAsksForAManualInstall) {
    if (QFileInfo(u"/Applications"_qs).isWritable())
        GTEST_SKIP() << "this machine has a writable /Applications";
    // Part of the bundle cannot be read, so the copying tool fails part way. Root reads every
    // folder; for root the target folder is made immutable instead.
    const QString unreadable = bundle.path + u"/Contents/Resources/unreadable"_qs;
    QDir().mkpath(unreadable);
    QFile::setPermissions(unreadable, QFile::Permissions());
    // Mode 000 does not stop root, so a folder that is still readable means the test runs as root.
    const bool asRoot = QFileInfo(unreadable).isReadable();
    // The folder must exist before chattr can mark it.
    QDir().mkpath(homeApplications());
    if (asRoot && QProcess::execute(u"chattr"_qs, {u"+i"_qs, homeApplications()}) != 0)
        GTEST_SKIP() << "no way to make the copy fail here";
    app.installAndOpen();
    waitForTheCopy();
    // The flag comes off before the checks, since an immutable folder could not be removed with
    // the temporary home.
    if (asRoot)
        QProcess::execute(u"chattr"_qs, {u"-i"_qs, homeApplications()});
    EXPECT_FALSE(app.installing);
    EXPECT_TRUE(hiddenCopies().isEmpty());
    EXPECT_FALSE(QFile::exists(homeApplications() + u'/' + bundleName));
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, KCText(u"install.manual_title"_qs));
}

TEST_F(InstallTest, FailedHandOffReenablesTheSetupButtonAndSaysSo) {
    QDir().mkpath(homeApplications() + u'/' + bundleName);
    workspace.applicationStarts = false;
    // Set by hand because installAndOpen, which normally sets it, is bypassed to test the hand-off
    // alone.
    app.installing = true;
    app.openInstalledApp(homeApplications() + u'/' + bundleName);
    EXPECT_FALSE(app.installing);
    EXPECT_TRUE(app.setupButton->isEnabled());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, KCText(u"install.open_app_title"_qs));
    EXPECT_EQ(alerts.shown.first().buttons, QStringList{KCText(u"action.ok"_qs)});
}

TEST_F(InstallTest, NothingHappensInPreviewOrWhenInstalled) {
    app.previewOnly = true;
    // This state makes the copy count as not installed, so it is preview mode that holds the
    // install back.
    app.previewState = u"install"_qs;
    EXPECT_FALSE(app.isInstalled());
    app.installAndOpen();
    EXPECT_FALSE(app.installing);
    EXPECT_TRUE(workspace.openedApplications.isEmpty());
    app.revealApp(); // revealing works in every mode
    EXPECT_EQ(workspace.revealed, QStringList{bundle.path});
}

TEST(ContinueSetup, TheButtonAlwaysTakesTheNextStep) {
    struct Case {
        const char* name;
        bool installed, paired, probeValid, screen, input;
        QString expected;
    };
    // Each row leaves its own step undone, and the order of the steps shows: "not installed" has
    // the rest done yet expects install, and "screen missing" lacks control too but expects screen
    // first.
    const QList<Case> cases = {
        {"not installed", false, true, true, true, true, u"install"_qs},
        {"not paired", true, false, false, false, false, u"website"_qs},
        {"no probe yet", true, true, false, false, false, u"refresh"_qs},
        {"screen missing", true, true, true, false, false, u"screen"_qs},
        {"control missing", true, true, true, true, false, u"control"_qs},
        {"all done", true, true, true, true, true, u"close"_qs},
    };
    for (const Case& test : cases) {
        TestBundle bundle(test.installed ? u"Applications"_qs : u"Downloads"_qs);
        if (test.paired)
            bundle.pair();
        // With a copy already in place, the install step shows at once as an opened application
        // instead of a copy that takes time.
        QDir().mkpath(bundle.home.path() + u"/Applications/"_qs + bundleName);
        FakeWorkspace workspace;
        FakePermissionServices permissions;
        ConnectApp app;
        app.statePath = bundle.home.stateDirectory() + u"/permissions-native.json"_qs;
        app.buildWindow();
        app.showWindow();
        // A probe still running could overwrite the values set below, and would be mistaken for
        // the refresh step.
        ASSERT_TRUE(waitUntil([&] { return !app.probe; }, busyMachineDeadline));
        app.probeValid = test.probeValid;
        app.lastScreen = test.screen;
        app.lastInput = test.input;
        app.continueSetup();
        // The probe and the closed window are looked at last, so a request that also started a
        // probe still counts as the request. If nothing happened the string stays empty and
        // matches no row.
        QString happened;
        if (!workspace.openedApplications.isEmpty())
            happened = u"install"_qs;
        else if (!workspace.openedURLs.isEmpty())
            happened = u"website"_qs;
        else if (permissions.calls.contains(u"request screen"_qs))
            happened = u"screen"_qs;
        else if (permissions.calls.contains(u"prompt accessibility"_qs))
            happened = u"control"_qs;
        else if (app.probe)
            happened = u"refresh"_qs;
        else if (!app.window->isVisible())
            happened = u"close"_qs;
        EXPECT_EQ(happened, test.expected) << test.name;
        app.shutdown();
    }
}

} // namespace
