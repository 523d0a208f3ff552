// Links and launches as the desktop hands them over: the real xdg-open, gio and gdbus, a session
// bus of the test's own that starts the launcher from its service file, and /proc watched while it
// happens, as another user could watch it.

#include "cli/cli_support.h"
#include "support/private_bus.h"
#include "support/wait.h"
#include "support/x_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStandardPaths>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// Opens links and menu entries with the real desktop tools and checks that they reach one
// launcher, show the window when they should and keep the secret off other command lines.
// DesktopSession builds the home, the environment and the private bus; integrate() must then run
// once before an opener or the bus can find the launcher. Results are read from the settings file,
// the process list, /proc and the bus itself. The LinkDelivery tests skip integrate() and start
// launchers directly, to look at who owns the bus names and who may call.
const QString identifier = QStringLiteral(KC_RECEIVER_BUNDLE_IDENTIFIER);
// A launcher owns this name as well as the one equal to the identifier: links from a second launch
// go to this one, desktop calls to the other.
const QString linkBusName = u"com.kestrova.remote_mcp"_qs;
// Of this run alone: tests side by side open links of their own.
const QByteArray secret =
    "s3cr3t_" + QUuid::createUuid().toByteArray(QUuid::Id128) + "_pairing-value";

QString permissionsLink(const QString& language) {
    return u"kestrova-connect://permissions?step=screen&lang="_qs + language + u"&secret="_qs +
           QString::fromLatin1(secret);
}

// The kernel separates the arguments with NUL bytes. A process that ended after it was listed
// gives an empty result, so callers need not treat it apart.
QByteArray commandLineOf(const QString& pid) {
    QFile file(u"/proc/"_qs + pid + u"/cmdline"_qs);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every process's command line, read over and over on a thread of its own while the watch lives.
struct Sighting {
    qint64 pid;
    // A copy, because the process may be long gone when a failure is reported.
    QByteArray commandLine;
};
// The thread starts in the constructor and makes pass after pass without a pause, to catch
// processes that live briefly. The list has no lock: the thread alone writes it, and stop() reads
// it after joining.
class CommandLineWatch {
  public:
    explicit CommandLineWatch(QByteArray needle)
        : needle_(std::move(needle)), thread_([this] { run(); }) {}
    // Destroying a joinable std::thread ends the program, so the thread is joined here too when a
    // failed ASSERT leaves the test early.
    ~CommandLineWatch() { stop(); }
    // The processes whose command line held the needle, once the watch has ended.
    QList<Sighting> stop() {
        // After the first call the thread is no longer joinable, so a further call just returns
        // the same list.
        if (thread_.joinable()) {
            stopping_ = true;
            thread_.join();
        }
        return sightings_;
    }

  private:
    void run() {
        while (!stopping_) {
            for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
                const QByteArray commandLine = commandLineOf(entry);
                // A process is added again on every pass that finds it, so one long-lived process
                // can appear many times.
                if (commandLine.contains(needle_))
                    sightings_.append({entry.toLongLong(), commandLine});
            }
        }
    }
    QByteArray needle_;
    // Written by the test's thread and read by the watching one, hence atomic.
    std::atomic<bool> stopping_ = false;
    QList<Sighting> sightings_;
    // Declared last because members are built in this order: the thread starts running at once and
    // uses the three above.
    std::thread thread_;
};

// A paired, installed copy in a home of its own, whose desktop session has a bus that starts
// services from the home's data folder (dbus-daemon reads $XDG_DATA_HOME/dbus-1/services) and
// xdg-open in its generic mode, which waits for the handler it starts.
class DesktopSession {
  public:
    explicit DesktopSession(const QString& busConfig = QString()) {
        // The folder is made before the bus starts, so the daemon finds it when it looks for
        // service files.
        QDir().mkpath(dataHome() + u"/dbus-1/services"_qs);
        // All of this is set before the bus is created, since the bus is given this environment
        // and the launchers are started with it later.
        cli.environment.insert(u"XDG_DATA_HOME"_qs, dataHome());
        cli.environment.insert(u"DISPLAY"_qs, u":97"_qs);
        // Keeps GIO on its built-in local file access, without the helper daemons of the desktop.
        cli.environment.insert(u"GIO_USE_VFS"_qs, u"local"_qs);
        // Without the desktop variables xdg-open finds no particular desktop and falls back to its
        // generic mode. XPC_SERVICE_NAME goes too, so that a launch counts as the user's unless
        // atLogin() puts it back.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "XPC_SERVICE_NAME"})
            cli.environment.remove(QString::fromLatin1(name));
        bus = std::make_unique<PrivateBus>(cli.environment, busConfig);
        // A constructor cannot skip a test, so it stops here and each test asks isConnected()
        // before it goes on.
        if (!bus->isConnected())
            return;
        // The address is known once the bus runs, so the environment handed to the bus above did
        // not contain it.
        cli.environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, bus->address());
        bus->shareAddressWithServices();
        const QString home = cli.home.path();
        // These files make the home look paired with both permissions granted, so that a launch at
        // login shows no window and a shown window can be put down to the launch under test.
        writeFile(home + u"/.kestrova-remote/device.json"_qs, R"({"device_id":"D-7"})");
        writeFile(home + u"/.kestrova-remote/permissions-native.json"_qs, "{}");
        writeFile(home + u"/.config/kestrova-connect/privacy.json"_qs,
                  R"({"screen_recording":true,"accessibility":true})");
    }
    // Static, so a test can ask before it builds a session. It names the first tool not found on
    // the test's own PATH, or nothing when all are there.
    static std::optional<QString> missingTool() {
        for (const char* tool :
             {"xdg-open", "gio", "gdbus", "desktop-file-validate", "gtk-launch", "Xvfb"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        }
        return std::nullopt;
    }
    QString dataHome() const { return cli.home.path() + u"/.local/share"_qs; }
    QString entry() const {
        // For D-Bus activation the desktop file must be named after the bus name, which is why the
        // identifier appears in both this path and the service file's.
        return dataHome() + u"/applications/"_qs + identifier + u".desktop"_qs;
    }
    QString icon() const {
        return dataHome() + u"/icons/hicolor/48x48/apps/"_qs + identifier + u".png"_qs;
    }
    QString serviceFile() const {
        return dataHome() + u"/dbus-1/services/"_qs + identifier + u".service"_qs;
    }
    QString settings() const {
        QFile file(cli.home.path() + u"/.config/"_qs + identifier + u".conf"_qs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Judged by what the launcher writes to its settings, so no display has to be inspected.
    bool windowShown() const { return settings().contains(u"setupWindowPresented=true"_qs); }
    bool languageIs(const QString& language) const {
        return settings().contains(u"ConnectDisplayLanguage="_qs + language);
    }
    // The launcher takes XPC_SERVICE_NAME equal to its identifier as the sign of a launch at
    // login. The change is made to a copy, so other launches are not affected.
    QProcessEnvironment atLogin() const {
        QProcessEnvironment login = cli.environment;
        login.insert(u"XPC_SERVICE_NAME"_qs, identifier);
        return login;
    }
    // A launch at login puts the entry, the service file and the link handler in place, and ends.
    bool integrate() {
        QProcess launcher;
        launcher.setProcessEnvironment(atLogin());
        launcher.start(installed.executable());
        // Both files are awaited, because the entry alone would not let the bus start the
        // launcher.
        const bool integrated =
            waitUntil([&] { return QFile::exists(entry()) && QFile::exists(serviceFile()); },
                      busyMachineDeadline);
        launcher.terminate();
        // The launcher has to be gone before a test begins; a leftover one would hold the lock and
        // take the links meant for a new one.
        launcher.waitForFinished(10000);
        return integrated;
    }
    // Calls Activate as a desktop does, waiting for the answer.
    bool activate() const {
        // gdbus stays until the reply comes, so true means that the call was answered without an
        // error. If nobody owns the name, the bus first starts the launcher from the service file.
        return open(u"gdbus"_qs,
                    {u"call"_qs, u"--session"_qs, u"--dest"_qs, identifier, u"--object-path"_qs,
                     u"/com/kestrova/remote_mcp"_qs, u"--method"_qs,
                     u"org.freedesktop.Application.Activate"_qs, u"{}"_qs})
            .has_value();
    }
    // A launcher that the test does not wait for; the copy ends it.
    void startLauncher(const QProcessEnvironment& environment) const {
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setProgram(installed.executable());
        // A detached process is no child of this QProcess, so the local object can go at once
        // without killing the launcher.
        launcher.startDetached();
    }
    // Runs an opener and waits, generously, for it to end; its process id, or none.
    std::optional<qint64> open(const QString& program, const QStringList& arguments,
                               QProcessEnvironment environment = {}) const {
        QProcess opener;
        // An environment without entries stands for the session's own.
        opener.setProcessEnvironment(environment.isEmpty() ? cli.environment : environment);
        opener.start(program, arguments);
        if (!opener.waitForStarted(busyMachineDeadline))
            return std::nullopt;
        // Read while the process is known to have started, because QProcess reports 0 once it has
        // ended.
        const qint64 pid = opener.processId();
        // An opener still running after ten seconds is killed and counts as failed, which is how a
        // handler that does not return becomes visible.
        if (!waitUntil([&] { return opener.state() == QProcess::NotRunning; }, 10000)) {
            opener.kill();
            opener.waitForFinished();
            return std::nullopt;
        }
        // A failing exit status gives none as well, so a returned id stands for success.
        return opener.exitCode() == 0 ? std::optional<qint64>(pid) : std::nullopt;
    }

    CliEnvironment cli;
    Installation installed{cli};
    // A pointer, because the bus can be created only after the constructor's body has prepared the
    // environment. As the last member it is also destroyed first.
    std::unique_ptr<PrivateBus> bus;
};

class LinkLaunchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The session is a member and exists before SetUp runs, so its bus may be unconnected
        // here. The order matters: integrate() is reached when the tools and the bus are both
        // there.
        if (const auto tool = DesktopSession::missingTool())
            GTEST_SKIP() << tool->toStdString() << " is not installed";
        if (!session.bus->isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        ASSERT_TRUE(session.integrate());
    }
    DesktopSession session;
};

TEST_F(LinkLaunchTest, XdgOpenReturnsAtOnceWhileTheLauncherItStartedGoesOnAndShowsTheWindow) {
    ASSERT_FALSE(session.windowShown()) << "a launch at login shows no window";
    // The first link starts the launcher, the second reaches the running one.
    for (const QString& language : {u"de"_qs, u"fr"_qs}) {
        EXPECT_TRUE(session.open(u"xdg-open"_qs, {permissionsLink(language)}))
            << "xdg-open waits for the handler it started, which must return at once";
        // Each round uses another language, so the second link cannot be confused with what the
        // first one left in the settings.
        EXPECT_TRUE(waitUntil([&] { return session.languageIs(language); }, busyMachineDeadline))
            << language.toStdString();
        // The process that handed the second link over ends a moment after the link arrived:
        // what stays is the launcher alone.
        EXPECT_TRUE(waitUntil([&] { return launchersOfBundle(session.installed.path).size() == 1; },
                              busyMachineDeadline))
            << "the launcher goes on, alone";
        EXPECT_TRUE(waitUntil([&] { return session.windowShown(); }, busyMachineDeadline))
            << "the link that started the launcher shows the window";
        // xdg-open was given the link as an argument but has ended by now, so any process still
        // showing the secret would be one that goes on holding it.
        for (const QString& pid : QDir(u"/proc"_qs).entryList(QDir::Dirs))
            EXPECT_FALSE(commandLineOf(pid).contains(secret)) << pid.toStdString();
    }
}

TEST_F(LinkLaunchTest, GioOpenHandsTheLinkOverTheBusSoNoCommandLineEverHoldsIt) {
    QFile service(session.serviceFile());
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    // Compared byte for byte. Exec names the copy inside the data folder, in a folder called after
    // the identifier, and not the installed executable that the test ran.
    EXPECT_EQ(service.readAll(),
              ("[D-BUS Service]\nName=" + identifier + "\nExec=" + session.dataHome() + u'/' +
               identifier + "/kestrova-connect --dbus-activated\n")
                  .toUtf8());
    QFile entry(session.entry());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The line breaks on both sides make this match a whole line and not part of a longer key or
    // value.
    EXPECT_TRUE(entry.readAll().contains("\nDBusActivatable=true\n"));
    const RunResult validation =
        runProcess(session.cli.environment, {session.entry()}, u"desktop-file-validate"_qs);
    EXPECT_EQ(validation.exitCode, 0) << validation.output.constData();
    // The validator can print warnings and still exit with zero, so its output must be empty too.
    EXPECT_TRUE(validation.output.isEmpty()) << validation.output.constData();

    // The watch starts before the first opener, so it covers both deliveries from their beginning.
    CommandLineWatch watch(secret);
    QList<qint64> openers;
    QList<qint64> launchers;
    // The first link has the bus start the launcher, the second reaches the running one.
    for (const QString& language : {u"de"_qs, u"fr"_qs}) {
        const auto opener = session.open(u"gio"_qs, {u"open"_qs, permissionsLink(language)});
        // Fatal, because without the opener's process id the sightings at the end could not be
        // told apart.
        ASSERT_TRUE(opener) << language.toStdString();
        openers << *opener;
        EXPECT_TRUE(waitUntil([&] { return session.languageIs(language); }, busyMachineDeadline))
            << language.toStdString();
        // Waiting for exactly one process makes each round add one id; a helper still ending would
        // break the comparison of the two.
        ASSERT_TRUE(waitUntil([&] { return launchersOfBundle(session.installed.path).size() == 1; },
                              busyMachineDeadline));
        launchers << launchersOfBundle(session.installed.path);
    }
    ASSERT_EQ(launchers.size(), 2);
    EXPECT_EQ(launchers.at(0), launchers.at(1)) << "the running launcher took the second link";
    // The arguments of the surviving launcher show how it was started: by the bus, through the
    // Exec line of the service file.
    const QByteArray launcherCommandLine = commandLineOf(QString::number(launchers.at(0)));
    EXPECT_TRUE(launcherCommandLine.contains("--dbus-activated"));
    EXPECT_FALSE(launcherCommandLine.contains("kestrova-connect:")) << "no link was an argument";
    // The opener holds the link it was given; no other process ever does.
    for (const Sighting& sighting : watch.stop()) {
        // The text shown on failure has its NUL bytes replaced by spaces, as printing would
        // otherwise stop after the first argument.
        EXPECT_TRUE(openers.contains(sighting.pid))
            << sighting.pid << ": "
            << QByteArray(sighting.commandLine).replace('\0', ' ').constData();
    }
}

TEST_F(LinkLaunchTest, UninstallRemovesTheServiceFileWithTheEntry) {
    // The service file is known to exist, since integrate() in SetUp waited for it; its absence
    // afterwards is therefore the uninstaller's doing.
    const RunResult uninstall =
        session.cli.run({u"--uninstall"_qs}, session.installed.executable(), 30000);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output.constData();
    EXPECT_FALSE(QFileInfo::exists(session.serviceFile()));
    EXPECT_TRUE(uninstall.output.contains(("removed " + session.serviceFile()).toUtf8()))
        << uninstall.output.constData();
}

TEST(UserLaunch, ShowsTheWindowOnAPairedComputerWhileALaunchAtLoginDoesNot) {
    if (const auto tool = DesktopSession::missingTool())
        GTEST_SKIP() << tool->toStdString() << " is not installed";
    struct Case {
        const char* name;
        // Receives a session that is integrated, has shown no window and has no launcher running.
        std::function<void(DesktopSession&)> launch;
        bool shown;
    };
    const QList<Case> cases = {
        {"at login (the autostart entry)",
         [](DesktopSession& session) { session.startLauncher(session.atLogin()); }, false},
        // As desktops start an entry with DBusActivatable=true. (gio launch would do the same,
        // but it may end before its call has left it, which a busy machine shows.)
        {"the menu entry over D-Bus: the bus starts it for Activate",
         [](DesktopSession& session) { EXPECT_TRUE(session.activate()); }, true},
        {"Activate on the launcher that runs since login",
         [](DesktopSession& session) {
             session.startLauncher(session.atLogin());
             // The launcher must own its name first. Otherwise the bus would start another one for
             // Activate, and the case would repeat the one above. A failed ASSERT leaves just this
             // lambda.
             ASSERT_TRUE(waitUntil(
                 [&] {
                     return session.bus->connection()
                         .interface()
                         ->isServiceRegistered(identifier)
                         .value();
                 },
                 busyMachineDeadline));
             EXPECT_TRUE(session.activate());
         },
         true},
        // gtk-launch sends Activate and ends before the bus has started the launcher, which then
        // receives no call at all.
        {"gtk-launch, as GTK desktops start the menu entry",
         [](DesktopSession& session) {
             const XServer server;
             ASSERT_TRUE(server.isReady());
             QProcessEnvironment environment = session.cli.environment;
             // Only gtk-launch is given this display, through a copy of the environment; the
             // session's own stays as it was.
             environment.insert(u"DISPLAY"_qs, server.display());
             EXPECT_TRUE(session.open(u"gtk-launch"_qs, {identifier}, environment));
         },
         true},
        {"the entry's command, by the user",
         [](DesktopSession& session) { session.startLauncher(session.cli.environment); }, true},
    };
    for (const Case& test : cases) {
        // The sign of a shown window lives in the home's settings, so each case needs a fresh
        // home.
        DesktopSession session;
        if (!session.bus->isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        ASSERT_TRUE(session.integrate()) << test.name;
        ASSERT_FALSE(session.windowShown()) << test.name;
        // The launch decides about the window before it puts the desktop files in place again.
        QFile::remove(session.icon());
        test.launch(session);
        // With the icon removed, its return marks that this launch is past its decision about the
        // window. Without that mark, a case expecting no window could pass before the launcher had
        // done anything.
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(session.icon()); }, busyMachineDeadline))
            << test.name;
        // The setting may be written a little later than the icon, so a case that expects the
        // window gives it time. The comparison below judges both kinds of case.
        if (test.shown)
            waitUntil([&] { return session.windowShown(); }, busyMachineDeadline);
        EXPECT_EQ(session.windowShown(), test.shown) << test.name;
    }
}

// An opener that sends Activate and leaves the bus before the launcher can tell whose it was (as
// gtk-launch does): its call is dropped, and the launch that the bus started still shows the
// window once the wait for a request is over.
TEST(UserLaunch, ACallWhoseSenderLeftAtOnceStillShowsTheWindow) {
    DesktopSession session;
    if (!session.bus->isConnected())
        GTEST_SKIP() << "needs dbus-daemon";
    ASSERT_TRUE(session.integrate());
    QProcess launcher;
    launcher.setProcessEnvironment(session.cli.environment);
    // Started by the test with the argument that the service file uses, so that the process can be
    // ended here at the finish.
    launcher.start(session.installed.executable(), {u"--dbus-activated"_qs});
    const QDBusConnection watcher = session.bus->connection();
    // If the name had no owner yet, the bus would start a launcher of its own for the call below.
    ASSERT_TRUE(
        waitUntil([&] { return watcher.interface()->isServiceRegistered(identifier).value(); },
                  busyMachineDeadline));
    const QString name = u"opener"_qs;
    {
        // A connection of its own has a unique name of its own, which vanishes when it is closed.
        // The block drops this handle first, because Qt closes a named connection once no
        // reference to it is left.
        QDBusConnection opener = QDBusConnection::connectToBus(session.bus->address(), name);
        QDBusMessage activate =
            QDBusMessage::createMethodCall(identifier, u"/com/kestrova/remote_mcp"_qs,
                                           u"org.freedesktop.Application"_qs, u"Activate"_qs);
        activate << QVariantMap();
        // send() does not wait for a reply, which leaves room for the sender to be gone before the
        // launcher looks it up.
        ASSERT_TRUE(opener.send(activate));
        // The bus answers in order: once it has answered this, it has the call above.
        opener.interface()->serviceOwner(identifier);
    }
    QDBusConnection::disconnectFromBus(name);
    // The window has to come from the launch itself, as the dropped call can no longer ask for it.
    EXPECT_TRUE(waitUntil([&] { return session.windowShown(); }, busyMachineDeadline));
    launcher.kill();
    launcher.waitForFinished();
}

// The bus lists the current owner together with those waiting for the name, by unique name, so one
// owner and one waiter give a size of 2.
QStringList queuedOwners(const QDBusConnection& bus, const QString& name) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
                                       u"org.freedesktop.DBus"_qs, u"ListQueuedOwners"_qs);
    call << name;
    return bus.call(call).arguments().value(0).toStringList();
}

QStringList gdbusCall(const QString& destination, const QString& path, const QString& method,
                      const QStringList& arguments) {
    // "call" comes first so that a caller can put further options, such as --address, between it
    // and the rest.
    return QStringList{u"call"_qs, u"--dest"_qs,   destination, u"--object-path"_qs,
                       path,       u"--method"_qs, method} +
           arguments;
}

// gdbus parses arguments as GVariant text, so this is an array holding one string.
const QString linkArgument = u"['kestrova-connect://permissions?lang=fr']"_qs;

TEST(LinkDelivery, ALauncherThatFoundItsNameTakenTakesItOnceItIsFreed) {
    DesktopSession session;
    if (!session.bus->isConnected())
        GTEST_SKIP() << "needs dbus-daemon";
    QDBusConnection squatter = QDBusConnection::connectToBus(session.bus->address(), u"squat"_qs);
    // The name is taken before the launcher starts, which forces the launcher to queue for it.
    ASSERT_TRUE(squatter.registerService(linkBusName));
    Launcher launcher(session.cli, session.installed.executable(), {});
    EXPECT_TRUE(waitUntil([&] { return queuedOwners(squatter, linkBusName).size() == 2; },
                          busyMachineDeadline))
        << "the launcher waits in the name's queue";
    // On release the bus passes the name to the next in the queue, here the launcher, without the
    // launcher asking again.
    squatter.unregisterService(linkBusName);
    QDBusConnection::disconnectFromBus(u"squat"_qs);
    const RunResult second = session.cli.run({u"kestrova-connect://permissions?lang=fr"_qs},
                                             session.installed.executable());
    EXPECT_EQ(second.exitCode, 0);
    // The language can change only if the second launch found the first as the new owner of the
    // name and handed the link to it.
    EXPECT_TRUE(waitUntil([&] { return session.languageIs(u"fr"_qs); }, busyMachineDeadline))
        << "the link reached the launcher that took the freed name";
}

TEST(LinkDelivery, TheLinkIsAddressedToTheUniqueNameWhoseProcessWasChecked) {
    DesktopSession session;
    if (!session.bus->isConnected())
        GTEST_SKIP() << "needs dbus-daemon";
    if (QStandardPaths::findExecutable(u"dbus-monitor"_qs).isEmpty())
        GTEST_SKIP() << "dbus-monitor is not installed";
    Launcher launcher(session.cli, session.installed.executable(), {});
    ASSERT_TRUE(waitUntil(
        [&] {
            return session.bus->connection().interface()->isServiceRegistered(linkBusName).value();
        },
        busyMachineDeadline));
    QProcess monitor;
    monitor.start(u"dbus-monitor"_qs, {u"--address"_qs, session.bus->address(),
                                       u"type='method_call',interface='org.kestrova.Connect'"_qs});
    // The monitor's first output shows that it is attached to the bus; a launch before that could
    // send its call unseen.
    ASSERT_TRUE(waitUntil([&] { return monitor.bytesAvailable() > 0; }, busyMachineDeadline));
    const RunResult second = session.cli.run({u"kestrova-connect://permissions?lang=fr"_qs},
                                             session.installed.executable());
    EXPECT_EQ(second.exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return session.languageIs(u"fr"_qs); }, busyMachineDeadline));
    // The launcher may have stored the language before the monitor's last lines have come through
    // the pipe.
    runEventLoopFor(200);
    monitor.kill();
    monitor.waitForFinished();
    QList<QByteArray> calls;
    for (const QByteArray& line : monitor.readAllStandardOutput().split('\n')) {
        if (line.contains("member=OpenURLs"))
            calls << line;
    }
    // Exactly one call is expected, so a link sent twice fails here too; being fatal, it also
    // guards first() below.
    ASSERT_EQ(calls.size(), 1);
    // A well-known name can change hands between the check and the call; a unique name cannot.
    EXPECT_TRUE(calls.first().contains("destination=:")) << calls.first().constData();
}

TEST(LinkDelivery, AnotherUsersCallsGetAnErrorReplyAndChangeNothing) {
    // Changing to another user takes root, so the test is skipped for ordinary users.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_qs).isEmpty() ||
        QStandardPaths::findExecutable(u"gdbus"_qs).isEmpty())
        GTEST_SKIP() << "needs root, setpriv and gdbus to call as another user";
    // A bus that, unlike the usual session bus, admits every user.
    QTemporaryDir configFolder;
    const QString config = configFolder.path() + u"/bus.conf"_qs;
    // EXTERNAL authentication tells the bus the caller's user id. The policy lets every user
    // connect, send and own names, so the refusals expected below are the launcher's and not the
    // bus's.
    writeFile(config, "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                      "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    DesktopSession session(config);
    if (!session.bus->isConnected())
        GTEST_SKIP() << "needs dbus-daemon";
    Launcher launcher(session.cli, session.installed.executable(), {});
    const QString applicationPath = u"/com/kestrova/remote_mcp"_qs;
    // Both names are needed, because the calls below go to both; a missing owner would bring a
    // different error from the one expected.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto bus = session.bus->connection().interface();
            return bus->isServiceRegistered(linkBusName).value() &&
                   bus->isServiceRegistered(identifier).value();
        },
        busyMachineDeadline));
    // The first two carry a link and the last two none, so each method is tested for the check on
    // its caller.
    const QList<QStringList> calls = {
        gdbusCall(linkBusName, u"/org/kestrova/Connect"_qs, u"org.kestrova.Connect.OpenURLs"_qs,
                  {linkArgument}),
        gdbusCall(identifier, applicationPath, u"org.freedesktop.Application.Open"_qs,
                  {linkArgument, u"{}"_qs}),
        gdbusCall(identifier, applicationPath, u"org.freedesktop.Application.Activate"_qs,
                  {u"{}"_qs}),
        gdbusCall(identifier, applicationPath, u"org.freedesktop.Application.ActivateAction"_qs,
                  {u"'x'"_qs, u"[]"_qs, u"{}"_qs}),
    };
    // setpriv changes the user and group and drops the supplementary groups, then runs gdbus in
    // its place.
    const QStringList asNobody = {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs,
                                  u"gdbus"_qs};
    const QStringList onTheBus = {u"--address"_qs, session.bus->address()};
    for (const QStringList& call : calls) {
        // The address goes in right after "call": gdbus call --address, the bus address, then
        // --dest and the rest. Naming it makes gdbus use this bus whatever the environment says.
        const RunResult result =
            runProcess(session.cli.environment, asNobody + call.mid(0, 1) + onTheBus + call.mid(1),
                       u"setpriv"_qs);
        EXPECT_NE(result.exitCode, 0) << call.join(u' ').toStdString();
        EXPECT_TRUE(result.error.contains("AccessDenied"))
            << call.join(u' ').toStdString() << ": " << result.error.constData();
    }
    // Gives a link that was wrongly accepted the time to reach the settings before they are
    // checked.
    runEventLoopFor(500);
    EXPECT_FALSE(session.languageIs(u"fr"_qs));
    // The same call of this user is served.
    const RunResult own =
        runProcess(session.cli.environment, calls.at(1).mid(0, 1) + onTheBus + calls.at(1).mid(1),
                   u"gdbus"_qs);
    // This repeats the Open call at index 1 without setpriv. Its success shows that the call is
    // well formed, so the failures above come from the user who made them.
    EXPECT_EQ(own.exitCode, 0) << own.error.constData();
    EXPECT_TRUE(waitUntil([&] { return session.languageIs(u"fr"_qs); }, busyMachineDeadline));
}

} // namespace
