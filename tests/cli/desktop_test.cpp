// The installed launcher as a member of the desktop, checked with the desktop's own tools:
// Debian's xdg-utils and desktop-file-utils under a temporary home.

#include "cli/cli_support.h"
#include "support/private_bus.h"
#include "support/wait.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString identifier = QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER);

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"xdg-open", "xdg-mime", "desktop-file-validate"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        if (!bus.isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        cli.environment.insert(u"XDG_DATA_HOME"_qs, cli.home.path() + u"/.local/share"_qs);
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, bus.address());
        // xdg-open asks scheme handlers only when a display is named; with no desktop it runs
        // the default entry itself (its generic mode), which splits Exec on white space.
        cli.environment.insert(u"DISPLAY"_qs, u":97"_qs);
        cli.environment.remove(u"XDG_CURRENT_DESKTOP"_qs);
        cli.environment.remove(u"DESKTOP_SESSION"_qs);
        cli.environment.remove(u"KDE_FULL_SESSION"_qs);
        cli.environment.remove(u"GNOME_DESKTOP_SESSION_ID"_qs);
    }
    void TearDown() override {
        // Launchers that xdg-open started are its children, not the test's.
        for (const qint64 pid : launcherProcesses())
            ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    QString dataHome() const { return cli.environment.value(u"XDG_DATA_HOME"_qs); }
    QString entry() const {
        return dataHome() + u"/applications/"_qs + identifier + u".desktop"_qs;
    }
    QString settings() const {
        QFile file(cli.home.path() + u"/.config/"_qs + identifier + u".conf"_qs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    RunResult tool(const QString& program, const QStringList& arguments) const {
        return runProcess(cli.environment, arguments, program, 20000);
    }
    // By the program they run: xdg-open starts them through the link in the data folder. Every
    // installed copy of a test lives below its home.
    QList<qint64> launcherProcesses() const {
        QList<qint64> pids;
        for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
            const QString program = QFileInfo(u"/proc/"_qs + entry + u"/exe"_qs).symLinkTarget();
            if (program.startsWith(cli.home.path() + u'/') && program.contains(u"/Contents/MacOS/"))
                pids << entry.toLongLong();
        }
        return pids;
    }
    // Starts the installed copy once, so that it puts its desktop files in place, and ends it.
    void integrate(const QString& executable = {}) {
        Launcher launcher(cli, executable.isEmpty() ? installed.executable() : executable);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry()); }, busyMachineDeadline));
        launcher.process.terminate();
        launcher.process.waitForFinished(10000);
        // Its application process ends a moment later; a link opened before that would be handed
        // to it.
        ASSERT_TRUE(waitUntil([&] { return launcherProcesses().isEmpty(); }, busyMachineDeadline));
    }
    QString mimeappsLink() const { return cli.home.path() + u"/.config/mimeapps.list"_qs; }
    QByteArray defaultHandler() const {
        return tool(u"xdg-mime"_qs,
                    {u"query"_qs, u"default"_qs, u"x-scheme-handler/kestrova-connect"_qs})
            .output.trimmed();
    }
    PrivateBus bus;
    CliEnvironment cli;
    Installation installed{cli};
};

TEST_F(DesktopTest, InstalledStartRegistersAValidEntryAsTheSchemesHandler) {
    integrate();
    const RunResult validation = tool(u"desktop-file-validate"_qs, {entry()});
    EXPECT_EQ(validation.exitCode, 0) << validation.output.constData();
    EXPECT_TRUE(validation.output.isEmpty()) << validation.output.constData();
    const RunResult handler =
        tool(u"xdg-mime"_qs, {u"query"_qs, u"default"_qs, u"x-scheme-handler/kestrova-connect"_qs});
    EXPECT_EQ(handler.output.trimmed(), (identifier + u".desktop"_qs).toUtf8());
    for (const int size : {48, 128, 256, 512}) {
        EXPECT_TRUE(QFile::exists(dataHome() +
                                  QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) +
                                  identifier + u".png"_qs))
            << size;
    }
    QFile file(entry());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\nIcon=" + identifier.toUtf8() + "\n"));
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/kestrova-connect;\n"));
    // What Exec names has no white space, and leads to the installed executable.
    const QString exec =
        QString::fromUtf8(text.mid(text.indexOf("\nExec=") + 6).split('\n').first())
            .section(u' ', 0, 0);
    EXPECT_EQ(QFileInfo(exec).canonicalFilePath(),
              QFileInfo(installed.executable()).canonicalFilePath());

    // An unchanged entry is not written again.
    const QDateTime written = QFileInfo(entry()).lastModified();
    QThread::msleep(20);
    integrate();
    EXPECT_EQ(QFileInfo(entry()).lastModified(), written);
}

TEST_F(DesktopTest, XdgOpenDeliversALinkWhetherTheLauncherRunsOrNot) {
    integrate();
    // Not running: xdg-open starts the installed launcher with the link.
    QProcess opener;
    opener.setProcessEnvironment(cli.environment);
    opener.start(u"xdg-open"_qs, {u"kestrova-connect://permissions?step=screen&lang=de"_qs});
    EXPECT_TRUE(waitUntil([&] { return settings().contains(u"ConnectDisplayLanguage=de"_qs); },
                          busyMachineDeadline))
        << settings().toStdString();
    ASSERT_FALSE(launcherProcesses().isEmpty());

    // Running: the second start hands the link to it and ends.
    const RunResult second =
        tool(u"xdg-open"_qs, {u"kestrova-connect://permissions?step=control&lang=fr"_qs});
    EXPECT_EQ(second.exitCode, 0) << second.error.constData();
    EXPECT_TRUE(waitUntil([&] { return settings().contains(u"ConnectDisplayLanguage=fr"_qs); },
                          busyMachineDeadline));
    for (const qint64 pid : launcherProcesses())
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(
        waitUntil([&] { return opener.state() == QProcess::NotRunning; }, busyMachineDeadline));
}

// xdg-open's generic mode splits Exec on white space (and the list of data folders too, so it
// finds no entry in a data home with a space at all); in a desktop session it hands the link to
// the desktop's opener, which reads Exec as the format says.
TEST_F(DesktopTest, LinksOpenWhenTheDataHomeOrTheHomeHoldsASpace) {
    struct Case {
        const char* name;
        QString home; // below the test's home
        QString language;
        bool quoted; // only when no data folder without white space is at hand
    };
    const QList<Case> cases = {
        {"a data home with a space", QString(), u"de"_qs, false},
        {"a home with a space", u"/J Q"_qs, u"fr"_qs, true},
    };
    cli.environment.insert(u"XDG_CURRENT_DESKTOP"_qs, u"GNOME"_qs);
    for (const Case& test : cases) {
        const QString home = cli.home.path() + test.home;
        cli.environment.insert(u"HOME"_qs, home);
        cli.environment.insert(u"XDG_DATA_HOME"_qs, home + u"/my data"_qs);
        // The session bus of a desktop whose data home is that folder; the service folder below
        // it does not exist yet when the session begins.
        const PrivateBus session(cli.environment);
        ASSERT_TRUE(session.isConnected());
        session.shareAddressWithServices();
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, session.address());
        const Installation copy(cli, (test.home + u"/Applications"_qs).mid(1));
        integrate(copy.executable());
        const RunResult validation = tool(u"desktop-file-validate"_qs, {entry()});
        EXPECT_EQ(validation.exitCode, 0) << test.name << validation.output.constData();
        QFile file(entry());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const QByteArray exec = text.mid(text.indexOf("\nExec=") + 6).split('\n').first();
        EXPECT_EQ(exec.startsWith('"'), test.quoted) << test.name << ": " << exec.constData();
        if (!test.quoted) {
            EXPECT_EQ(exec, home.toUtf8() + "/.local/share/" + identifier.toUtf8() +
                                "/kestrova-connect %u");
        }

        const QString link = u"kestrova-connect://permissions?step=screen&lang="_qs + test.language;
        // The launcher that the opener starts outlives it: it must not write into a closed pipe.
        QProcess opener;
        opener.setProcessEnvironment(cli.environment);
        opener.setStandardOutputFile(QProcess::nullDevice());
        opener.setStandardErrorFile(QProcess::nullDevice());
        opener.start(u"xdg-open"_qs, {link});
        EXPECT_TRUE(opener.waitForFinished(busyMachineDeadline));
        EXPECT_EQ(opener.exitCode(), 0) << test.name;
        EXPECT_TRUE(waitUntil(
            [&] { return settings().contains(u"ConnectDisplayLanguage="_qs + test.language); },
            busyMachineDeadline))
            << test.name;
        for (const qint64 pid : launcherProcesses())
            ::kill(static_cast<pid_t>(pid), SIGTERM);
        EXPECT_TRUE(waitUntil([&] { return launcherProcesses().isEmpty(); }, busyMachineDeadline));
    }
}

TEST_F(DesktopTest, ACopyReachedThroughSymbolicLinksCountsAsInstalled) {
    struct Case {
        const char* name;
        QString home;         // the home the launcher is given
        QString applications; // where its Applications folder leads
        QString bundleFolder; // below the test's home, where the copy really lies
    };
    const QString root = cli.home.path();
    const QList<Case> cases = {
        // As /home -> /var/home on image-based systems.
        {"a home that is a link", root + u"/home-link"_qs, QString(), u"Applications"_qs},
        {"an Applications folder that is a link", root + u"/second-home"_qs, u"../elsewhere"_qs,
         u"elsewhere"_qs},
    };
    QFile::link(root, root + u"/home-link"_qs);
    for (const Case& test : cases) {
        QDir().mkpath(test.home);
        if (!test.applications.isEmpty())
            QFile::link(test.applications, test.home + u"/Applications"_qs);
        const QString executable = test.bundleFolder == u"Applications"
                                       ? installed.executable()
                                       : Installation(cli, test.bundleFolder).executable();
        cli.environment.insert(u"HOME"_qs, test.home);
        QFile::remove(entry());
        integrate(executable);
        EXPECT_TRUE(QFile::exists(entry())) << test.name;
    }
}

TEST_F(DesktopTest, TheUsersLinkedMimeappsAndTheirHandlerSurviveInstallAndUninstall) {
    const QByteArray ours = identifier.toUtf8() + ".desktop";
    writeFile(dataHome() + u"/applications/other.desktop"_qs,
              "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
              "MimeType=x-scheme-handler/kestrova-connect;\n");
    const QString repository = cli.home.path() + u"/dotfiles/mimeapps.list"_qs;
    const QByteArray theirs = "# kept by my dotfiles, caf\xe9\n"
                              "[Default Applications]\n"
                              "x-scheme-handler/kestrova-connect=other.desktop\n"
                              "[Added Associations]\n"
                              "x-scheme-handler/kestrova-connect=" +
                              ours + ";other.desktop;\n";
    writeFile(repository, theirs);
    QFile::setPermissions(repository, QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(cli.home.path() + u"/.config"_qs);
    ASSERT_TRUE(QFile::link(u"../dotfiles/mimeapps.list"_qs, mimeappsLink()));
    const auto stillTheirs = [&](const QByteArray& content) {
        QFile file(repository);
        EXPECT_TRUE(QFileInfo(mimeappsLink()).isSymLink());
        EXPECT_EQ(file.permissions(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray actual = file.readAll();
        EXPECT_EQ(actual, content) << actual.toStdString();
    };

    integrate();
    EXPECT_EQ(defaultHandler(), "other.desktop");
    stillTheirs(theirs);

    // Their handler gone, the scheme falls to us.
    QFile::remove(dataHome() + u"/applications/other.desktop"_qs);
    QByteArray withOurs = theirs;
    withOurs.replace("=other.desktop\n", '=' + ours + '\n');
    {
        Launcher launcher(cli, installed.executable());
        EXPECT_TRUE(waitUntil(
            [&] {
                QFile file(repository);
                return file.open(QIODevice::ReadOnly) && file.readAll() == withOurs;
            },
            busyMachineDeadline));
    }
    EXPECT_EQ(defaultHandler(), ours);
    stillTheirs(withOurs);

    const RunResult uninstall = cli.run({u"--uninstall"_qs}, installed.executable(), 30000);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output.constData();
    stillTheirs("# kept by my dotfiles, caf\xe9\n"
                "[Default Applications]\n"
                "[Added Associations]\n"
                "x-scheme-handler/kestrova-connect=other.desktop;\n");
}

TEST_F(DesktopTest, UninstallRemovesTheApplicationAndKeepsTheDeviceUnlessAskedToForget) {
    QDir().mkpath(cli.home.path() + u"/.kestrova-remote"_qs);
    QFile device(cli.home.path() + u"/.kestrova-remote/device.json"_qs);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.write(R"({"device_id":"D-9"})");
    device.close();
    Launcher running(cli, installed.executable());
    // Paired: the runtime registers the login entry too.
    const QString autostart =
        cli.home.path() + u"/.config/autostart/"_qs + identifier + u".desktop"_qs;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry()) && QFile::exists(autostart); },
                          busyMachineDeadline));

    const QString outside = cli.home.path() + u"/uninstaller"_qs;
    QProcess::execute(u"cp"_qs, {u"-a"_qs, installed.path, outside});
    const RunResult uninstall =
        cli.run({u"--uninstall"_qs}, outside + u"/Contents/MacOS/kestrova-connect"_qs, 30000);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output.constData();
    EXPECT_TRUE(running.process.waitForFinished(busyMachineDeadline)) << "the running launcher was stopped";
    EXPECT_EQ(running.process.exitCode(), 0);
    for (const QString& path :
         {installed.path, entry(), autostart,
          dataHome() + u"/icons/hicolor/48x48/apps/"_qs + identifier + u".png"_qs,
          dataHome() + u'/' + identifier + u"/kestrova-connect"_qs}) {
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
        EXPECT_TRUE(uninstall.output.contains(("removed " + path).toUtf8())) << path.toStdString();
    }
    const RunResult handler =
        tool(u"xdg-mime"_qs, {u"query"_qs, u"default"_qs, u"x-scheme-handler/kestrova-connect"_qs});
    EXPECT_TRUE(handler.output.trimmed().isEmpty()) << handler.output.constData();
    EXPECT_TRUE(QFile::exists(cli.home.path() + u"/.kestrova-remote/device.json"_qs));

    const RunResult forget = cli.run({u"--uninstall"_qs, u"--forget-device"_qs},
                                     outside + u"/Contents/MacOS/kestrova-connect"_qs, 30000);
    EXPECT_EQ(forget.exitCode, 0) << forget.output.constData();
    EXPECT_FALSE(QFileInfo::exists(cli.home.path() + u"/.kestrova-remote"_qs));
}

TEST_F(DesktopTest, UninstallSaysWhatItCouldNotRemoveAndFails) {
    integrate();
    // A folder where the menu entry should be: not a file that can be removed.
    QFile::remove(entry());
    QDir().mkpath(entry() + u"/inside"_qs);
    const RunResult uninstall = cli.run({u"--uninstall"_qs}, installed.executable(), 30000);
    EXPECT_EQ(uninstall.exitCode, 1);
    EXPECT_TRUE(uninstall.output.contains(("could not remove " + entry()).toUtf8()))
        << uninstall.output.constData();
    EXPECT_FALSE(QFileInfo::exists(installed.path)) << "everything else still went";
}

} // namespace
