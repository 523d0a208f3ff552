// The installed and paired tests, the launch sequence's decisions, the hand-off received over a
// real bus, and the orderly end on SIGTERM.

#include "launcher/command_line.h"
#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "localization/catalog.h"
#include "platform/activity.h"
#include "platform/defaults.h"
#include "platform/permissions.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/ui/window.h"
#include "support/fakes.h"
#include "support/private_bus.h"
#include "support/test_bundle.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(PairedTest, DeviceFileShapes) {
    struct Case {
        const char* name;
        std::optional<QByteArray> device;
        bool paired;
    };
    const QList<Case> cases = {
        {"identifier", R"({"device_id":"D-1","other":3})", true},
        {"one blank", R"({"device_id":" "})", true},
        {"empty", R"({"device_id":""})", false},
        {"number", R"({"device_id":12})", false},
        {"null", R"({"device_id":null})", false},
        {"missing", R"({"id":"D-1"})", false},
        {"array", R"([{"device_id":"D-1"}])", false},
        {"not json", "device_id=D-1", false},
        {"no file", std::nullopt, false},
    };
    for (const Case& test : cases) {
        TestBundle bundle;
        if (test.device)
            bundle.home.write(u".kestrova-remote/device.json"_qs, *test.device);
        ConnectApp app;
        EXPECT_EQ(app.isPaired(), test.paired) << test.name;
    }
}

// A system package's copy counts by exact path only: not its neighbours, not what lies inside it,
// and nothing at all in a build that is not packaged.
TEST(InstalledTest, PackagedCopyCountsByExactPath) {
    const QString packaged = u"/usr/lib/kestrova-connect/Kestrova Remote MCP.app"_qs;
    struct Case {
        QString bundle;
        QString packaged;
        bool installed;
    } cases[] = {
        {packaged, packaged, true},
        {packaged + u'/', packaged, false},
        {packaged + u"/Contents/Kestrova Remote MCP.app"_qs, packaged, false},
        {u"/usr/lib/kestrova-connect/Kestrova Remote MCP.app.old"_qs, packaged, false},
        {u"/usr/lib/kestrova-connect/kestrova remote mcp.app"_qs, packaged, false},
        {packaged, QString(), false},
        {QString(), QString(), false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(isInstalledLocation(test.bundle, u"/home/a"_qs, test.packaged), test.installed)
            << test.bundle.toStdString() << " packaged as " << test.packaged.toStdString();
        EXPECT_EQ(isPackagedLocation(test.bundle, test.packaged), test.installed);
    }
    // The build under test is not packaged.
    EXPECT_FALSE(isPackagedLocation(packaged));
}

TEST(InstalledTest, LocationsAndPreviewStates) {
    EXPECT_TRUE(isInstalledLocation(u"/Applications/Kestrova Remote MCP.app"_qs, u"/home/a"_qs));
    EXPECT_TRUE(isInstalledLocation(u"/Applications/Tools/Kestrova Remote MCP.app"_qs, u"/h"_qs));
    EXPECT_TRUE(isInstalledLocation(u"/home/a/Applications/K.app"_qs, u"/home/a"_qs));
    EXPECT_FALSE(isInstalledLocation(u"/ApplicationsOld/K.app"_qs, u"/home/a"_qs));
    EXPECT_FALSE(isInstalledLocation(u"/home/a/ApplicationsOld/K.app"_qs, u"/home/a"_qs));
    EXPECT_FALSE(isInstalledLocation(u"/media/disk/Applications/K.app"_qs, u"/home/a"_qs));
    EXPECT_FALSE(isInstalledLocation(u"/applications/K.app"_qs, u"/home/a"_qs));

    TestBundle bundle; // no device file: previews must not read one
    struct Case {
        QString state;
        bool installed, paired;
    };
    for (const Case& test : {Case{u"ready"_qs, true, true}, Case{u"waiting"_qs, true, true},
                             Case{u"unpaired"_qs, true, false}, Case{u"install"_qs, false, true}}) {
        ConnectApp app;
        app.previewOnly = true;
        app.previewState = test.state;
        EXPECT_EQ(app.isInstalled(), test.installed) << test.state.toStdString();
        EXPECT_EQ(app.isPaired(), test.paired) << test.state.toStdString();
    }
}

TEST(InstalledTest, SymbolicLinksOnEitherSideStillCountAsInstalled) {
    // The bundle path the launcher finds is canonical; the home or its Applications folder may be
    // a symbolic link (/home leading to /var/home on image-based systems).
    QTemporaryDir root;
    const QString real = root.path() + u"/var/home/a"_qs;
    QDir().mkpath(real + u"/Applications/K.app"_qs);
    QDir().mkpath(real + u"/ApplicationsOld/K.app"_qs);
    QDir().mkpath(root.path() + u"/elsewhere/Apps/K.app"_qs);
    QDir().mkpath(real + u"/b"_qs);
    QFile::link(real, root.path() + u"/a"_qs);
    QFile::link(root.path() + u"/elsewhere/Apps"_qs, real + u"/b/Applications"_qs);
    struct Case {
        QString bundle, home;
        bool installed;
    };
    for (const Case& test : {
             Case{real + u"/Applications/K.app"_qs, root.path() + u"/a"_qs, true},
             Case{root.path() + u"/a/Applications/K.app"_qs, real, true},
             Case{root.path() + u"/elsewhere/Apps/K.app"_qs, real + u"/b"_qs, true},
             Case{root.path() + u"/elsewhere/Apps/K.app"_qs, root.path() + u"/a/b"_qs, true},
             Case{real + u"/ApplicationsOld/K.app"_qs, root.path() + u"/a"_qs, false},
             Case{root.path() + u"/elsewhere/Apps/K.app"_qs, real, false},
         }) {
        EXPECT_EQ(isInstalledLocation(test.bundle, test.home), test.installed)
            << test.bundle.toStdString() << " in " << test.home.toStdString();
    }
}

// A launch of an installed copy in this process; the probe and the runtime are scripts.
class LaunchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bundle.setInterpreter("#!/bin/sh\nexec sleep 300\n");
        setProcessCommandLine(CommandLine(QStringList{u"kestrova-connect"_qs}));
    }
    void TearDown() override {
        if (app) {
            app->shutdown();
            if (app->receiver().child())
                app->receiver().child()->kill();
        }
        setProcessCommandLine(CommandLine(QStringList{}));
    }
    void launch(const QStringList& arguments = {},
                double restartDelay = ConnectApp::defaultRestartDelay) {
        setProcessCommandLine(CommandLine(QStringList{u"kestrova-connect"_qs} + arguments));
        app = std::make_unique<ConnectApp>(restartDelay);
        app->applicationDidFinishLaunching();
        // What the window does not show follows once it has been drawn: the timer comes last.
        ASSERT_TRUE(waitUntil([&] { return app->timer != nullptr; }, busyMachineDeadline));
    }
    TestBundle bundle;
    std::unique_ptr<ConnectApp> app;
};

TEST_F(LaunchTest, WindowShownOnFirstRunUnpairedOrWhenAskedFor) {
    // How the launch came about: by the user, at login, by the bus for a call that follows, or
    // with a link.
    enum class Start { User, Login, Bus, Link };
    struct Case {
        const char* name;
        bool presented, stateFile, paired, permissionsFlag;
        Start start;
        bool shown;
    };
    const QList<Case> cases = {
        {"first run, set up elsewhere", false, false, true, false, Start::Login, true},
        {"later start, paired, by the user", true, true, true, false, Start::User, true},
        {"later start, paired, at login", true, true, true, false, Start::Login, false},
        {"later start, paired, started by the bus", true, true, true, false, Start::Bus, false},
        {"later start, paired, with a link", true, true, true, false, Start::Link, false},
        {"later start, paired, at login, --permissions", true, true, true, true, Start::Login,
         true},
        {"later start, not paired, at login", true, true, false, false, Start::Login, true},
        {"default false but state file present", false, true, true, false, Start::Login, false},
        {"default true, no state file", true, false, true, false, Start::Login, false},
    };
    for (const Case& test : cases) {
        TestBundle fresh;
        fresh.setInterpreter("#!/bin/sh\nexec sleep 300\n");
        if (test.start == Start::Login)
            fresh.home.environment.set("XPC_SERVICE_NAME", receiverBundleIdentifier().toUtf8());
        else
            fresh.home.environment.unset("XPC_SERVICE_NAME");
        if (test.presented)
            platform::defaults::setValue(u"setupWindowPresented"_qs, true);
        if (test.stateFile)
            fresh.home.write(u".kestrova-remote/permissions-native.json"_qs, "{}");
        if (test.paired)
            fresh.pair();
        QStringList arguments;
        if (test.permissionsFlag)
            arguments << u"--permissions"_qs;
        if (test.start == Start::Bus)
            arguments << u"--dbus-activated"_qs;
        if (test.start == Start::Link)
            arguments << u"kestrova-connect://other"_qs;
        launch(arguments);
        // A window that is not shown is not built either: a launcher at rest never needs it.
        EXPECT_EQ(app->window != nullptr, test.shown) << test.name;
        EXPECT_EQ(app->window && app->window->isVisible(), test.shown) << test.name;
        EXPECT_EQ(platform::defaults::boolValue(u"setupWindowPresented"_qs),
                  test.presented || test.shown)
            << test.name;
        app->shutdown();
        if (app->receiver().child())
            app->receiver().child()->kill();
        app.reset();
    }
}

// The launch draws the window first: the receiver, the refresh and the state folder's files come
// on later turns of the event loop, shown window or not.
TEST_F(LaunchTest, TheWindowIsDrawnBeforeTheReceiverStartsAndAnythingIsWritten) {
    for (const bool atLogin : {false, true}) {
        TestBundle fresh;
        fresh.setInterpreter("#!/bin/sh\nexec sleep 300\n");
        fresh.pair();
        platform::defaults::setValue(u"setupWindowPresented"_qs, true);
        fresh.home.write(u".kestrova-remote/permissions-native.json"_qs, "{}");
        if (atLogin)
            fresh.home.environment.set("XPC_SERVICE_NAME", receiverBundleIdentifier().toUtf8());
        else
            fresh.home.environment.unset("XPC_SERVICE_NAME");
        const QString published = fresh.home.stateDirectory() + u"/permissions-native.json"_qs;
        const QDateTime written = QFileInfo(published).lastModified();
        setProcessCommandLine(CommandLine(QStringList{u"kestrova-connect"_qs}));
        app = std::make_unique<ConnectApp>();
        app->applicationDidFinishLaunching();
        EXPECT_EQ(app->window && app->window->isVisible(), !atLogin);
        EXPECT_FALSE(app->receiver().child()) << atLogin;
        EXPECT_FALSE(app->timer) << atLogin;
        EXPECT_EQ(QFileInfo(published).lastModified(), written) << atLogin;
        ASSERT_TRUE(waitUntil([&] { return app->timer != nullptr; }, busyMachineDeadline));
        EXPECT_TRUE(app->receiver().child() && app->receiver().child()->isRunning()) << atLogin;
        app->shutdown();
        app->receiver().child()->kill();
        app.reset();
    }
}

// A launcher at rest builds its window the first time it shows it (from the tray, a hand-off or
// the desktop), laid out, with what the last probe said.
TEST_F(LaunchTest, AWindowFirstShownAtRestShowsTheStateOfThatMoment) {
    bundle.pair();
    platform::defaults::setValue(u"setupWindowPresented"_qs, true);
    bundle.home.write(u".kestrova-remote/permissions-native.json"_qs, "{}");
    bundle.home.environment.set("XPC_SERVICE_NAME", receiverBundleIdentifier().toUtf8());
    launch();
    ASSERT_TRUE(waitUntil([&] { return app->probeValid; }, busyMachineDeadline));
    EXPECT_FALSE(app->window);
    app->showWindow();
    ASSERT_TRUE(app->window);
    EXPECT_TRUE(app->window->isVisible());
    EXPECT_EQ(app->screenLabel->text(), KCText(u"status.screen_allowed"_qs));
    EXPECT_EQ(app->inputLabel->text(), KCText(u"status.control_allowed"_qs));
    EXPECT_GT(app->helpLabel->frame().height, 0) << "laid out before it was shown";
}

// Tells whether each request was made over the setup window, on screen by then.
class WitnessingPermissionServices : public FakePermissionServices {
  public:
    void requestScreenCapture(
        const platform::ui::Window* over,
        std::function<void(platform::permissions::RequestOutcome)> answered) override {
        windowShownAtRequest.append(app && app->window && over == app->window.get() &&
                                    over->isVisible());
        FakePermissionServices::requestScreenCapture(over, std::move(answered));
    }
    ConnectApp* app = nullptr;
    QList<bool> windowShownAtRequest;
};

TEST_F(LaunchTest, APermissionsLinkThatStartsThePairedLauncherShowsTheWindowAndAsksWithIt) {
    bundle.pair();
    bundle.home.environment.unset("XPC_SERVICE_NAME");
    platform::defaults::setValue(u"setupWindowPresented"_qs, true);
    bundle.home.write(u".kestrova-remote/permissions-native.json"_qs, "{}");
    WitnessingPermissionServices permissions;
    const QString link = u"kestrova-connect://permissions?step=screen"_qs;
    setProcessCommandLine(CommandLine(QStringList{u"kestrova-connect"_qs, link}));
    app = std::make_unique<ConnectApp>();
    permissions.app = app.get();
    // As the application delivers them: the launch's links come before the launch finishes.
    app->applicationOpenURLs({link});
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(app->window);
    EXPECT_TRUE(app->window->isVisible());
    EXPECT_EQ(permissions.windowShownAtRequest, QList<bool>{true});
}

// Each probe leaves a line in the home's probes.log.
int probesStarted(const TestBundle& bundle) {
    QFile log(bundle.home.path() + u"/probes.log"_qs);
    return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count('\n')) : 0;
}

TEST_F(LaunchTest, PathsStateDirectoryAndRepeatingRefresh) {
    bundle.pair();
    bundle.setProbe("#!/bin/sh\necho probe >> \"$HOME/probes.log\"\n"
                    "echo '{\"screen_recording\":true,\"accessibility\":1}'\n");
    launch();
    const QString resources = bundle.path + u"/Contents/Resources"_qs;
    EXPECT_EQ(app->receiver().location().clientFolder, resources + u"/Client"_qs);
    EXPECT_EQ(app->receiver().location().interpreter,
              resources + u"/Runtime/x86_64/bin/python3.11"_qs);
    EXPECT_EQ(app->statePath, bundle.home.stateDirectory() + u"/permissions-native.json"_qs);
    EXPECT_TRUE(QFileInfo(bundle.home.stateDirectory()).isDir());
    ASSERT_TRUE(app->timer && app->timer->isValid());
    EXPECT_TRUE(app->receiver().child() && app->receiver().child()->isRunning());
    EXPECT_EQ(platform::activity::heldCount(), 1);
    // Nothing but the timer refreshes a launcher left alone: its ticks, two seconds apart, each
    // start a probe.
    ASSERT_TRUE(waitUntil([&] { return app->hasProbe && !app->probe; }, busyMachineDeadline));
    // Two more probes take at least one interval between their ticks; a timer never fires early,
    // so a busy machine can only make them later.
    const int before = probesStarted(bundle);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    ASSERT_TRUE(
        waitUntil([&] { return probesStarted(bundle) - before >= 2; }, busyMachineDeadline));
    EXPECT_GE(sinceFirst.elapsed(), 1800) << "ticks closer than the interval";
    EXPECT_TRUE(QFile::exists(app->statePath));
}

TEST_F(LaunchTest, SigtermShutsDownWithoutRestart) {
    bundle.pair();
    const double restartDelay = 0.5;
    launch({}, restartDelay);
    ASSERT_TRUE(app->receiver().child() && app->receiver().child()->isRunning());
    const ConnectApp::Child receiver = app->receiver().child();
    ::raise(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return app->stopping; }, busyMachineDeadline));
    EXPECT_TRUE(waitUntil([&] { return !receiver->isRunning(); }, busyMachineDeadline));
    EXPECT_FALSE(app->timer->isValid());
    EXPECT_EQ(platform::activity::heldCount(), 0);
    // A restart that had stayed scheduled would be due by then, and the last pass of the event
    // loop runs whatever is due.
    runEventLoopFor(int(2 * restartDelay * 1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(app->receiver().child(), receiver) << "no restart after shutdown";
    EXPECT_FALSE(app->receiver().child()->isRunning());
    app->shutdown(); // a second call changes nothing
    EXPECT_TRUE(app->stopping);
}

TEST_F(LaunchTest, PreviewLaunchTouchesNothing) {
    for (const QString& state : {u"ready"_qs, u"waiting"_qs}) {
        TestBundle fresh;
        ConnectApp preview;
        preview.previewOnly = true;
        preview.previewState = state;
        preview.applicationDidFinishLaunching();
        EXPECT_TRUE(preview.probeValid);
        EXPECT_EQ(preview.lastScreen, state == u"ready");
        EXPECT_EQ(preview.lastInput, state == u"ready");
        ASSERT_TRUE(preview.window);
        EXPECT_TRUE(preview.window->isVisible());
        EXPECT_FALSE(preview.timer);
        EXPECT_FALSE(preview.termSource);
        EXPECT_TRUE(preview.receiver().location().clientFolder.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(fresh.home.stateDirectory()));
        EXPECT_FALSE(platform::defaults::value(u"setupWindowPresented"_qs).isValid());
    }
}

// This process as the running installed instance, on a bus of the test's own, and a real second
// launch of the built bundle laid where the test bundle stands.
class HandOffTest : public LaunchTest {
  protected:
    void SetUp() override {
        LaunchTest::SetUp();
        if (!bus.isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        bundle.home.environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        bundle.pair();
        launch();
        ASSERT_EQ(claimNativeInstance(), 1);
        QDir(bundle.path).removeRecursively();
        ASSERT_EQ(
            QProcess::execute(u"cp"_qs, {u"-a"_qs, QStringLiteral(KC_BUNDLE_DIR), bundle.path}), 0);
        app->closeWindow();
        permissions.calls.clear();
    }
    // Runs the second launch, which must end at once with status 0, and waits for the last call
    // that the running instance is expected to make.
    void secondLaunch(const QStringList& arguments, const QString& lastCall) {
        QProcess second;
        second.start(bundle.path + u"/Contents/MacOS/kestrova-connect"_qs, arguments);
        // The event loop runs meanwhile: a link is handed over by a call this process answers.
        ASSERT_TRUE(
            waitUntil([&] { return second.state() == QProcess::NotRunning; }, busyMachineDeadline));
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(
            waitUntil([&] { return permissions.calls.contains(lastCall); }, busyMachineDeadline));
    }
    PrivateBus bus;
    FakePermissionServices permissions;
};

TEST_F(HandOffTest, RunningInstanceCarriesOutTheRequestOfASecondLaunch) {
    secondLaunch({u"--request-screen"_qs}, u"screen pane"_qs);
    EXPECT_TRUE(app->window->isVisible());
    EXPECT_EQ(permissions.calls, (QStringList{u"request screen"_qs, u"screen pane"_qs}));
}

TEST_F(HandOffTest, LinkOpenedWhileAnInstanceRunsReachesThatInstance) {
    secondLaunch({u"kestrova-connect://permissions?step=control"_qs}, u"accessibility pane"_qs);
    EXPECT_TRUE(app->window->isVisible());
    EXPECT_EQ(permissions.calls,
              (QStringList{u"prompt accessibility"_qs, u"accessibility pane"_qs}));
}

TEST(Launch, UninstalledCopyDoesNotListenForHandOffs) {
    const PrivateBus bus;
    if (!bus.isConnected())
        GTEST_SKIP() << "needs dbus-daemon";
    TestBundle downloaded(u"Downloads"_qs);
    downloaded.home.environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    ConnectApp app;
    app.applicationDidFinishLaunching();
    app.closeWindow();
    platform::broadcast::post(showSetupNotification(), receiverBundleIdentifier(),
                              {{u"step"_qs, u""_qs}});
    runEventLoopFor(800);
    EXPECT_FALSE(app.window->isVisible());
    app.shutdown();
}

} // namespace
