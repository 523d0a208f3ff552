// The find button: one reveal at a time, the file manager on the bus first, the desktop's viewer
// of folders next, and the folder named in the help line where nothing can show it. The desktop is
// real where Linux has it: a session bus of the test's own, xdg-mime and gio under a temporary
// home; the file manager on the bus and the programs the entries start are the test's.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "platform/linux/reveal.h"
#include "platform/linux/ui/widgets.h"
#include "platform/ui/view.h"
#include "support/fakes.h"
#include "support/private_bus.h"
#include "support/test_bundle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusPendingCall>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

using platform::workspace::RevealOutcome;

// The desktop's reveal, on the test's bus instead of the session's.
class RevealOnBus : public platform::workspace::Workspace {
  public:
    explicit RevealOnBus(std::optional<QDBusConnection> bus) : bus_(std::move(bus)) {}
    void openURL(const QString&) override {}
    void openApplication(const QString&, const QStringList&,
                         std::function<void(bool)> completion) override {
        completion(false);
    }
    void revealFile(const QString& path, std::function<void(RevealOutcome)> completion) override {
        ++started;
        platform::reveal::reveal(bus_, path, [this, completion](RevealOutcome outcome) {
            outcomes << outcome;
            completion(outcome);
        });
    }
    int started = 0;
    QList<RevealOutcome> outcomes;

  private:
    std::optional<QDBusConnection> bus_;
    platform::ScopedOverride<platform::workspace::Workspace> installed_{*this};
};

// A file manager on the bus that answers ShowItems only when the test lets it.
class HeldFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    explicit HeldFileManager(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, u"file-manager"_qs)) {
        bus_.registerObject(u"/org/freedesktop/FileManager1"_qs, this,
                            QDBusConnection::ExportAllSlots);
        registered = bus_.registerService(u"org.freedesktop.FileManager1"_qs);
    }
    ~HeldFileManager() override { QDBusConnection::disconnectFromBus(u"file-manager"_qs); }
    void answerAll() {
        for (const QDBusMessage& call : std::exchange(held_, {}))
            bus_.send(call.createReply());
    }
    bool registered = false;
    QList<QStringList> calls;

  public slots:
    void ShowItems(const QStringList& uris, const QString&, const QDBusMessage& message) {
        calls << uris;
        message.setDelayedReply(true);
        held_ << message;
    }
    // Answered once every call that a connection sent before it has reached ShowItems.
    void Sync() {}

  private:
    QDBusConnection bus_;
    QList<QDBusMessage> held_;
};

// A desktop without a desktop environment (xdg-mime's generic mode), whose data and
// configuration folders all lie in the temporary home: only the test's entries are installed.
class RevealTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"xdg-mime", "gio"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        if (!bus.isConnected())
            GTEST_SKIP() << "needs dbus-daemon";
        auto& environment = bundle.home.environment;
        environment.set("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        environment.set("XDG_DATA_DIRS", QFile::encodeName(home() + u"/system-data"_qs));
        environment.set("XDG_CONFIG_DIRS", QFile::encodeName(home() + u"/system-config"_qs));
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
              "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX", "DISPLAY",
              "WAYLAND_DISPLAY"})
            environment.unset(name);
        // What a user may have set: xdg-open's last resort for anything, a folder too.
        environment.set("BROWSER", QFile::encodeName(marked(u"browser"_qs)));
        app.buildWindow();
    }
    void TearDown() override { app.shutdown(); }

    QString home() const { return bundle.home.path(); }
    QString dataHome() const { return home() + u"/.local/share"_qs; }
    QString folder() const { return QFileInfo(bundle.path).absolutePath(); }
    QString logOf(const QString& program) const { return home() + u'/' + program + u".log"_qs; }
    QStringList startsOf(const QString& program) const {
        QFile log(logOf(program));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // A program that writes each of its arguments as a line of its log.
    QString marked(const QString& program) const {
        const QString path = home() + u"/bin/"_qs + program;
        writeExecutable(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                  QFile::encodeName(logOf(program)) + "'\n");
        return path;
    }
    // An entry in the data folder given (relative to the home) that starts the marked program.
    void installEntry(const QString& program, const QString& mimeTypes,
                      const QString& folder = u".local/share"_qs) const {
        bundle.home.write(folder + u"/applications/test-"_qs + program + u".desktop"_qs,
                          (u"[Desktop Entry]\nType=Application\nName="_qs + program +
                           u"\nExec="_qs + marked(program) + u" %f\nMimeType="_qs + mimeTypes +
                           u"\n"_qs)
                              .toUtf8());
    }
    // The user's choice, as xdg-mime records it.
    void makeDefault(const QString& program, const QString& mimeType) const {
        QProcess tool;
        tool.start(u"xdg-mime"_qs,
                   {u"default"_qs, u"test-"_qs + program + u".desktop"_qs, mimeType});
        ASSERT_TRUE(tool.waitForFinished(busyMachineDeadline));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    QAbstractButton* findButton() const {
        return static_cast<QAbstractButton*>(platform::ui::widgetOf(*app.findButton));
    }
    // Clicks, a held Return key and a double click, each reaching the button as the toolkit
    // delivers them.
    void pressFindButtonRepeatedly() const {
        for (int press = 0; press < 10; ++press) {
            findButton()->click();
            QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), press > 0);
            QApplication::sendEvent(findButton(), &held);
            QCoreApplication::processEvents();
        }
    }
    bool revealEnded() const { return !app.revealing; }
    // Returns once every call that the launcher's side of the bus sent has reached the file
    // manager: a connection's calls to one receiver arrive in the order they were sent.
    void syncWith(const HeldFileManager&) const {
        const QDBusPendingCall sync = bus.connection().asyncCall(QDBusMessage::createMethodCall(
            u"org.freedesktop.FileManager1"_qs, u"/org/freedesktop/FileManager1"_qs,
            u"org.freedesktop.FileManager1"_qs, u"Sync"_qs));
        ASSERT_TRUE(waitUntil([&] { return sync.isFinished(); }, busyMachineDeadline));
        ASSERT_FALSE(sync.isError());
    }
    QString helpText() const { return app.helpLabel->text(); }

    TestBundle bundle{u"Downloads"_qs};
    PrivateBus bus;
    FakePermissionServices permissions;
    AlertAnswers alerts;
    ConnectApp app;
};

TEST_F(RevealTest, PressesWhileTheFileManagerAnswersStartNoOtherReveal) {
    HeldFileManager fileManager(bus.address());
    ASSERT_TRUE(fileManager.registered);
    installEntry(u"viewer"_qs, u"inode/directory;"_qs);
    makeDefault(u"viewer"_qs, u"inode/directory"_qs);
    RevealOnBus workspace(bus.connection());

    pressFindButtonRepeatedly();
    ASSERT_TRUE(waitUntil([&] { return !fileManager.calls.isEmpty(); }, busyMachineDeadline));
    pressFindButtonRepeatedly();
    syncWith(fileManager);
    EXPECT_EQ(workspace.started, 1);
    ASSERT_EQ(fileManager.calls.size(), 1);
    EXPECT_EQ(fileManager.calls.first(),
              QStringList{QUrl::fromLocalFile(bundle.path).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(fileManager.calls.first().first().endsWith(u"/Kestrova%20Remote%20MCP.app"_qs));

    fileManager.answerAll();
    ASSERT_TRUE(waitUntil([&] { return revealEnded(); }, busyMachineDeadline));
    EXPECT_EQ(workspace.outcomes, QList{RevealOutcome::Shown});
    EXPECT_FALSE(helpText().contains(folder()));
    EXPECT_TRUE(startsOf(u"viewer"_qs).isEmpty()) << "the file manager showed it";

    // Once the file manager has answered, the button reveals again.
    findButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fileManager.calls.size() == 2; }, busyMachineDeadline));
    fileManager.answerAll();
    ASSERT_TRUE(waitUntil([&] { return revealEnded(); }, busyMachineDeadline));
    EXPECT_EQ(workspace.started, 2);
}

// A file manager that never answers holds the button only for the reveal's time limit; the help
// line then names the folder, and nothing else is started.
TEST_F(RevealTest, AFileManagerThatHangsHoldsTheButtonOnlyForAWhile) {
    HeldFileManager fileManager(bus.address());
    ASSERT_TRUE(fileManager.registered);
    installEntry(u"viewer"_qs, u"inode/directory;"_qs);
    makeDefault(u"viewer"_qs, u"inode/directory"_qs);
    RevealOnBus workspace(bus.connection());

    findButton()->click();
    ASSERT_TRUE(waitUntil([&] { return revealEnded(); }, busyMachineDeadline));
    EXPECT_EQ(workspace.outcomes, QList{RevealOutcome::NotShown});
    EXPECT_EQ(fileManager.calls.size(), 1);
    EXPECT_TRUE(helpText().contains(folder()));
    EXPECT_TRUE(startsOf(u"viewer"_qs).isEmpty()) << "a second window once the first wakes";
    findButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fileManager.calls.size() == 2; }, busyMachineDeadline));
    fileManager.answerAll();
    ASSERT_TRUE(waitUntil([&] { return revealEnded(); }, busyMachineDeadline));
}

struct ViewerCase {
    const char* name;
    // The test's entries: the program each starts and the MIME types it declares.
    QList<std::pair<QString, QString>> entries;
    // The user's defaults, made with xdg-mime: program and type.
    QList<std::pair<QString, QString>> defaults;
    // The data folders' defaults.list, as a distribution ships it; empty for none.
    QString systemDefaults;
    // The program that shows the folder; empty when none may.
    QString started;
};

// Without a file manager on the bus, the desktop's default for folders is started with the folder,
// once, unless it is a browser that the user did not choose for folders.
TEST_F(RevealTest, WithoutAFileManagerTheViewerOfFoldersShowsTheFolder) {
    const QString browserTypes = u"text/html;x-scheme-handler/http;x-scheme-handler/https;"_qs;
    const QList<ViewerCase> cases = {
        {"a viewer of folders is the default",
         {{u"viewer"_qs, u"inode/directory;"_qs}, {u"browser"_qs, browserTypes}},
         {{u"viewer"_qs, u"inode/directory"_qs}, {u"browser"_qs, u"x-scheme-handler/http"_qs}},
         {},
         u"viewer"_qs},
        {"a viewer of folders that is nobody's default",
         {{u"viewer"_qs, u"inode/directory;"_qs}},
         {},
         {},
         u"viewer"_qs},
        {"only a browser, for web links",
         {{u"browser"_qs, browserTypes}},
         {{u"browser"_qs, u"x-scheme-handler/http"_qs}},
         {},
         {}},
        {"a browser that the system names for folders",
         {{u"browser"_qs, browserTypes}},
         {},
         u"[Default Applications]\ninode/directory=test-browser.desktop\n"_qs,
         {}},
        {"a browser that the user chose for folders",
         {{u"browser"_qs, browserTypes}},
         {{u"browser"_qs, u"inode/directory"_qs}},
         {},
         u"browser"_qs},
        {"a browser that is a file manager too",
         {{u"browser"_qs, browserTypes + u"inode/directory;"_qs}},
         {},
         {},
         u"browser"_qs},
        {"nothing at all", {}, {}, {}, {}},
    };
    for (const ViewerCase& test : cases) {
        SCOPED_TRACE(test.name);
        QDir(dataHome()).removeRecursively();
        QDir(home() + u"/system-data"_qs).removeRecursively();
        QFile::remove(bundle.home.configPath() + u"/mimeapps.list"_qs);
        QFile::remove(logOf(u"viewer"_qs));
        QFile::remove(logOf(u"browser"_qs));
        for (const auto& [program, types] : test.entries)
            installEntry(program, types);
        for (const auto& [program, type] : test.defaults)
            makeDefault(program, type);
        if (!test.systemDefaults.isEmpty()) {
            // A program that the data folders hold, for the system's defaults to name.
            bundle.home.write(u"system-data/applications/defaults.list"_qs,
                              test.systemDefaults.toUtf8());
        }
        RevealOnBus workspace(bus.connection());

        pressFindButtonRepeatedly();
        ASSERT_TRUE(waitUntil([&] { return revealEnded(); }, busyMachineDeadline));
        EXPECT_EQ(workspace.started, 1);
        if (test.started.isEmpty()) {
            EXPECT_EQ(workspace.outcomes, QList{RevealOutcome::NotShown});
            EXPECT_TRUE(helpText().contains(u'\u2066' + folder() + u'\u2069'))
                << helpText().toStdString();
        } else {
            EXPECT_EQ(workspace.outcomes, QList{RevealOutcome::Shown});
            EXPECT_FALSE(helpText().contains(folder()));
            ASSERT_TRUE(
                waitUntil([&] { return !startsOf(test.started).isEmpty(); }, busyMachineDeadline));
            EXPECT_EQ(startsOf(test.started), QStringList{folder()});
        }
        for (const QString& program : {u"viewer"_qs, u"browser"_qs}) {
            if (program != test.started) {
                EXPECT_TRUE(startsOf(program).isEmpty()) << program.toStdString() << " started";
            }
        }
    }
}

// The folder that nothing could show stays in the help line through the window's refreshes, until
// the next press of a button or the next change of the permissions.
class UnrevealedFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        workspace.revealOutcome = RevealOutcome::NotShown;
        app.buildWindow();
    }
    void TearDown() override { app.shutdown(); }
    QString folder() const { return QFileInfo(bundle.path).absolutePath(); }
    void click(platform::ui::Button* button) const {
        static_cast<QAbstractButton*>(platform::ui::widgetOf(*button))->click();
    }
    bool namesTheFolder() const { return app.helpLabel->text().contains(folder()); }

    TestBundle bundle{u"Downloads"_qs};
    FakeWorkspace workspace;
    FakePermissionServices permissions;
    AlertAnswers alerts;
    ConnectApp app;
};

TEST_F(UnrevealedFolderTest, TheFolderIsNamedUntilTheNextPressOrPermissionChange) {
    click(app.findButton);
    ASSERT_TRUE(namesTheFolder());
    EXPECT_EQ(app.helpLabel->text(),
              KCTextNamingPath(u"install.reveal_unavailable_help"_qs, folder()));
    app.renderStatus();
    EXPECT_TRUE(namesTheFolder()) << "the refresh every 2 s keeps it";
    click(app.checkButton);
    EXPECT_FALSE(namesTheFolder());

    click(app.findButton);
    ASSERT_TRUE(namesTheFolder());
    // The test bundle's probe answers both permissions granted.
    app.hasProbe = app.probeValid = app.lastScreen = app.lastInput = true;
    app.refresh();
    ASSERT_TRUE(waitUntil([&] { return !app.probe; }, busyMachineDeadline));
    EXPECT_TRUE(namesTheFolder()) << "a refresh that finds the same permissions keeps it";
    app.lastInput = false;
    app.refresh();
    ASSERT_TRUE(waitUntil([&] { return !app.probe; }, busyMachineDeadline));
    EXPECT_FALSE(namesTheFolder()) << "control was allowed meanwhile";

    workspace.revealOutcome = RevealOutcome::Shown;
    click(app.findButton);
    EXPECT_FALSE(namesTheFolder());
    EXPECT_EQ(workspace.revealed.size(), 3);
}

} // namespace

#include "reveal_test.moc"
