// An installed, paired launcher in a Wayland session, in front of Debian's real portal frontend:
// the screen request shows the desktop's dialog and keeps its consent, a restart needs no new
// dialog, and control, which this frontend cannot remember, is not asked for in vain.

#include "cli/cli_support.h"
#include "support/desktop_portal.h"
#include "support/wait.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WaylandLauncher {
  public:
    WaylandLauncher(const DesktopPortal& portal) {
        const QString home = cli.home.path();
        writeFile(home + u"/.kestrova-remote/device.json"_qs, R"({"device_id":"D-9"})");
        writeFile(home + u"/.config/" KC_RECEIVER_BUNDLE_IDENTIFIER ".conf"_qs,
                  "[General]\nsetupWindowPresented=true\n");
        cli.environment.remove(u"DISPLAY"_qs);
        cli.environment.insert(u"XDG_SESSION_TYPE"_qs, u"wayland"_qs);
        cli.environment.insert(u"WAYLAND_DISPLAY"_qs, u"wayland-0"_qs);
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, portal.address());
    }
    QJsonObject readJson(const QString& name) const {
        QFile file(cli.home.path() + u"/.kestrova-remote/"_qs + name);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    QString portalFile() const { return cli.home.path() + u"/.kestrova-remote/portal.json"_qs; }
    bool published(const char* permission, bool granted) const {
        const QJsonObject state = readJson(u"permissions-native.json"_qs);
        return state.contains(QLatin1String(permission)) &&
               state.value(QLatin1String(permission)).toBool() == granted;
    }

    CliEnvironment cli;
    Installation installed{cli};
};

TEST(WaylandConsent, AnAllowedScreenDialogIsKeptAndControlIsNotAskedInVain) {
    DesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    WaylandLauncher wayland(portal);
    {
        Launcher launcher(wayland.cli, wayland.installed.executable(), {u"--request-screen"_qs});
        ASSERT_TRUE(
            waitUntil([&] { return QFile::exists(wayland.portalFile()); }, busyMachineDeadline))
            << portal.methods().join(u' ').toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(wayland.portalFile()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        const QJsonObject kept = wayland.readJson(u"portal.json"_qs);
        EXPECT_EQ(kept.keys(), QStringList{u"screen_cast"_qs});
        EXPECT_FALSE(kept.value(u"screen_cast"_qs).toString().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return wayland.published("screen_recording", true); },
                              busyMachineDeadline));

        // Debian's frontend cannot remember control: no dialog is shown for it.
        const RunResult second =
            wayland.cli.run({u"--request-control"_qs}, wayland.installed.executable());
        EXPECT_EQ(second.exitCode, 0);
        QThread::sleep(3);
        EXPECT_FALSE(portal.methods().contains(u"RemoteDesktop.CreateSession"_qs))
            << portal.methods().join(u' ').toStdString();
        EXPECT_TRUE(wayland.published("accessibility", false));
        EXPECT_TRUE(wayland.published("screen_recording", true));
    }
    // The kept consent answers after a restart; the desktop is not asked again.
    QFile::remove(wayland.cli.home.path() + u"/.kestrova-remote/permissions-native.json"_qs);
    Launcher restarted(wayland.cli, wayland.installed.executable());
    EXPECT_TRUE(waitUntil([&] { return wayland.published("screen_recording", true); },
                          busyMachineDeadline));
    EXPECT_EQ(portal.methods().count(u"ScreenCast.Start"_qs), 1);
}

TEST(WaylandConsent, ADeniedDialogKeepsNothingAndNoPortalAsksNothing) {
    for (const bool runsFrontend : {true, false}) {
        DesktopPortal portal({.screenCastAnswer = u"deny"_qs, .runsFrontend = runsFrontend});
        ASSERT_TRUE(portal.isReady());
        WaylandLauncher wayland(portal);
        Launcher launcher(wayland.cli, wayland.installed.executable(), {u"--request-screen"_qs});
        ASSERT_TRUE(waitUntil([&] { return wayland.published("screen_recording", false); },
                              busyMachineDeadline));
        if (runsFrontend) {
            EXPECT_TRUE(waitUntil([&] { return portal.methods().contains(u"ScreenCast.Start"_qs); },
                                  busyMachineDeadline));
        }
        QThread::sleep(2);
        EXPECT_FALSE(QFile::exists(wayland.portalFile())) << runsFrontend;
        EXPECT_TRUE(wayland.published("screen_recording", false)) << runsFrontend;
        EXPECT_TRUE(launcher.keepsRunning(0));
    }
}

// The launcher is closed to its own user for its whole life: no core of it, no debugger, no look
// at its descriptors. The portal serves only callers that it can inspect, and still shows the
// dialog the launcher asks for. As a user of a session, not as root, to whom nothing is closed.
TEST(WaylandConsent, ALauncherClosedToItsUserStillHasTheDesktopAsk) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_qs).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    constexpr uint nobody = 65534;
    DesktopPortal portal({.user = nobody});
    ASSERT_TRUE(portal.isReady());
    WaylandLauncher wayland(portal);
    ASSERT_EQ(
        QProcess::execute(u"chown"_qs, {u"-R"_qs, u"65534:65534"_qs, wayland.cli.home.path()}), 0);
    const QString user = QString::number(nobody);
    Launcher launcher(wayland.cli, u"setpriv"_qs,
                      {u"--reuid="_qs + user, u"--regid="_qs + user, u"--clear-groups"_qs,
                       wayland.installed.executable(), u"--request-screen"_qs});
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(wayland.portalFile()); }, busyMachineDeadline))
        << "calls: " << portal.methods().join(u' ').toStdString();
    EXPECT_FALSE(wayland.readJson(u"portal.json"_qs).value(u"screen_cast"_qs).toString().isEmpty());
    // setpriv became the launcher: the same process. A process that is not dumpable has the
    // entries of its /proc folder owned by root, whoever runs it.
    ASSERT_TRUE(launcher.keepsRunning(0));
    const QByteArray entry = "/proc/" + QByteArray::number(launcher.process.processId());
    QFile status(QString::fromLatin1(entry + "/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    EXPECT_TRUE(status.readAll().contains("\nUid:\t65534\t")) << "the launcher runs as nobody";
    struct stat owner {};
    ASSERT_EQ(::stat((entry + "/fd").constData(), &owner), 0);
    EXPECT_EQ(owner.st_uid, 0u) << "the launcher can be dumped";
}

// A portal that remembers control: "Allow control" shows its dialog and the control consent is
// kept beside the screen's, which the receiver will restore.
TEST(WaylandConsent, ControlIsKeptWhereThePortalRemembersIt) {
    DesktopPortal portal({.remembersRemoteDesktop = true});
    ASSERT_TRUE(portal.isReady());
    WaylandLauncher wayland(portal);
    Launcher launcher(wayland.cli, wayland.installed.executable(), {u"--request-control"_qs});
    ASSERT_TRUE(
        waitUntil([&] { return wayland.published("accessibility", true); }, busyMachineDeadline))
        << "calls: " << portal.methods().join(u' ').toStdString()
        << "\nkept: " << QJsonDocument(wayland.readJson(u"portal.json"_qs)).toJson().constData()
        << "\npublished: "
        << QJsonDocument(wayland.readJson(u"permissions-native.json"_qs)).toJson().constData()
        << "\nlauncher running: " << (launcher.process.state() == QProcess::Running);
    EXPECT_TRUE(wayland.published("screen_recording", true))
        << "a remote desktop shares the screen";
    const QJsonObject kept = wayland.readJson(u"portal.json"_qs);
    EXPECT_EQ(kept.keys(), QStringList{u"remote_desktop"_qs});
    EXPECT_EQ(portal.methods().count(u"RemoteDesktop.Start"_qs), 1);
}

// Where the desktop has settings pages for sharing and privacy, the panes open them; the
// program here stands in for GNOME's settings and only notes the page it was asked for.
TEST(SettingsPanes, GnomeOpensItsPrivacyPageAndOtherDesktopsNothing) {
    for (const QString& desktop : {u"ubuntu:GNOME"_qs, u"KDE"_qs}) {
        CliEnvironment cli;
        Installation installed(cli);
        const QString bin = cli.home.path() + u"/bin"_qs;
        const QString opened = cli.home.path() + u"/opened"_qs;
        writeFile(bin + u"/gnome-control-center"_qs,
                  "#!/bin/sh\necho \"$@\" >> \"" + opened.toUtf8() + "\"\n");
        QFile::setPermissions(bin + u"/gnome-control-center"_qs,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(cli.home.path() + u"/.kestrova-remote/device.json"_qs, R"({"device_id":"D-3"})");
        cli.environment.insert(u"PATH"_qs, bin + u':' + cli.environment.value(u"PATH"_qs));
        cli.environment.insert(u"XDG_CURRENT_DESKTOP"_qs, desktop);
        cli.environment.insert(u"DISPLAY"_qs, u":0"_qs);
        cli.environment.insert(u"XDG_SESSION_TYPE"_qs, u"x11"_qs);
        Launcher launcher(cli, installed.executable(), {u"--request-control"_qs});
        const bool gnome = desktop.contains(u"GNOME"_qs);
        // The shell makes the file before echo writes its line: a page counts once its line ends.
        const auto pagesOpened = [&] {
            QFile file(opened);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (gnome) {
            EXPECT_TRUE(
                waitUntil([&] { return pagesOpened().endsWith('\n'); }, busyMachineDeadline));
        } else {
            EXPECT_TRUE(launcher.keepsRunning(1500));
        }
        EXPECT_EQ(pagesOpened(), gnome ? QByteArray("privacy\n") : QByteArray())
            << desktop.toStdString();
    }
}

} // namespace
