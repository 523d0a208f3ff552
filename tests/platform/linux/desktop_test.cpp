// The desktop files' own text: the scheme's default handler set and taken back without touching
// anything else of mimeapps.list, the user's file written only where that is sound, and an Exec
// line that every opener reads the same way.

#include "platform/defaults.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/linux/desktop_files.h"
#include "platform/linux/mimeapps_text.h"
#include "platform/linux/privacy.h"
#include "platform/permissions.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const QByteArray type = "x-scheme-handler/kestrova-connect";
const QByteArray ours = "com.kestrova.remote-mcp.desktop";

// "T" stands for the scheme's type and "O" for our desktop file, so that the cases stay readable.
QByteArray expand(QByteArray text) {
    return text.replace("T=", type + '=').replace("O", ours);
}

bool onlyOtherInstalled(const QByteArray& desktopFile) {
    return desktopFile == "other.desktop";
}

QStringList removeLeftovers(const platform::desktop::Integration& integration) {
    return platform::desktop::removeUserLeftovers(integration);
}

TEST(Mimeapps, OurDefaultIsSetOnlyWhereNoHandlerOfTheUsersStandsAndNoOtherByteChanges) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const QList<Case> cases = {
        {"empty", "", "[Default Applications]\nT=O\n"},
        {"other groups and entries",
         "[Added Associations]\nT=other.desktop;\n[Default Applications]\ntext/html=f.desktop\n",
         "[Added Associations]\nT=other.desktop;\n[Default Applications]\nT=O\n"
         "text/html=f.desktop\n"},
        {"the user's installed handler stays", "[Default Applications]\nT=other.desktop\n",
         "[Default Applications]\nT=other.desktop\n"},
        {"an installed handler after a missing one stays",
         "[Default Applications]\nT=gone.desktop;other.desktop;\n",
         "[Default Applications]\nT=gone.desktop;other.desktop;\n"},
        {"a handler that is no longer installed is replaced",
         "[Default Applications]\nT=gone.desktop;\ntext/html=f.desktop\n",
         "[Default Applications]\nT=O\ntext/html=f.desktop\n"},
        {"ours already named", "[Default Applications]\nT=gone.desktop;O;\n",
         "[Default Applications]\nT=gone.desktop;O;\n"},
        {"an empty default", "[Default Applications]\nT=\n", "[Default Applications]\nT=O\n"},
        {"no final line break", "# comment\n[Default Applications]\ntext/plain=a.desktop",
         "# comment\n[Default Applications]\nT=O\ntext/plain=a.desktop"},
        {"a header at the very end", "# c\r\n[Default Applications]",
         "# c\r\n[Default Applications]\r\nT=O\r\n"},
        {"CRLF line endings", "# c\r\n[Default Applications]\r\ntext/plain=a.desktop\r\n",
         "# c\r\n[Default Applications]\r\nT=O\r\ntext/plain=a.desktop\r\n"},
        {"bytes that are not UTF-8",
         "# caf\xe9 \xff\xfe\n[Default Applications]\ntext/plain=\xc3\x28.desktop\n",
         "# caf\xe9 \xff\xfe\n[Default Applications]\nT=O\ntext/plain=\xc3\x28.desktop\n"},
        {"our type only among added associations", "[Added Associations]\nT=other.desktop;",
         "[Added Associations]\nT=other.desktop;\n[Default Applications]\nT=O\n"},
        {"spaces around the key", "[Default Applications]\n " + type + " = other.desktop \n",
         "[Default Applications]\n " + type + " = other.desktop \n"},
    };
    for (const Case& test : cases) {
        const QByteArray before = expand(test.before);
        const QByteArray set =
            platform::desktop::withDefaultApplication(before, type, ours, onlyOtherInstalled);
        EXPECT_EQ(set, expand(test.after)) << test.name;
        EXPECT_EQ(platform::desktop::withDefaultApplication(set, type, ours, onlyOtherInstalled),
                  set)
            << test.name;
    }
}

TEST(Mimeapps, RemovalTakesOnlyOurEntryOutOfTheDefaultsAndAddedAssociations) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const QList<Case> cases = {
        {"our line alone", "[Default Applications]\nT=O\ntext/html=f.desktop\n",
         "[Default Applications]\ntext/html=f.desktop\n"},
        {"a line that names another handler too", "[Default Applications]\nT=O;other.desktop;\n",
         "[Default Applications]\nT=other.desktop;\n"},
        {"ours last", "[Default Applications]\nT=other.desktop;O\n",
         "[Default Applications]\nT=other.desktop\n"},
        {"added associations", "[Added Associations]\nT=O;\n[Default Applications]\nT=O\n",
         "[Added Associations]\n[Default Applications]\n"},
        {"the user's handler", "[Default Applications]\nT=other.desktop\n",
         "[Default Applications]\nT=other.desktop\n"},
        {"removed associations are the user's", "[Removed Associations]\nT=O;\n",
         "[Removed Associations]\nT=O;\n"},
        {"CRLF and bytes that are not UTF-8",
         "# \xe9\r\n[Default Applications]\r\nT=O\r\nx/y=\xff.desktop\r\n",
         "# \xe9\r\n[Default Applications]\r\nx/y=\xff.desktop\r\n"},
        {"a last line without a break", "[Default Applications]\nx/y=a.desktop\nT=O",
         "[Default Applications]\nx/y=a.desktop\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(platform::desktop::withoutApplication(expand(test.before), type, ours),
                  expand(test.after))
            << test.name;
    }
}

// integrate() and removeIntegration() on a real mimeapps.list under a temporary home.
class UserMimeapps : public ::testing::Test {
  protected:
    void SetUp() override {
        home.environment.set("XDG_DATA_HOME", QFile::encodeName(home.path() + u"/.local/share"_qs));
        home.environment.unset("XDG_DATA_DIRS");
        installHandler("other.desktop");
    }
    QString path() const { return home.configPath() + u"/mimeapps.list"_qs; }
    QString inHome(const QString& relative) const { return home.path() + u'/' + relative; }
    void installHandler(const QString& desktopFile) const {
        home.write(u".local/share/applications/"_qs + desktopFile,
                   "[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\n");
    }
    static QByteArray read(const QString& file) {
        QFile opened(file);
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray("<unreadable>");
    }
    static unsigned modeOf(const QString& file) {
        struct stat status {};
        return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_mode & 07777
                                                                         : 0;
    }
    static void integrate() {
        platform::desktop::integrate({u"com.kestrova.remote-mcp"_qs, u"Kestrova Connect"_qs,
                                      u"c"_qs, u"/nowhere/kestrova-connect"_qs, u"/nowhere"_qs,
                                      u"kestrova-connect"_qs});
    }
    TemporaryHome home;
};

TEST_F(UserMimeapps, TheUsersFileIsEditedWhereItLivesOrLeftWhenThatIsNotSound) {
    const QByteArray theirs = "# mine\r\n[Default Applications]\r\ntext/html=f.desktop\r\n";
    const QByteArray withOurs =
        "# mine\r\n[Default Applications]\r\n" + type + '=' + ours + "\r\ntext/html=f.desktop\r\n";
    // A large real file: far more than the small-file cap of 1 MiB.
    QByteArray large = "[Default Applications]\n";
    while (large.size() < 1800 * 1000)
        large += "application/x-some-type-" + QByteArray::number(large.size()) + "=f.desktop\n";
    QByteArray huge = large;
    while (huge.size() <= 16 * 1024 * 1024)
        huge += huge;
    // Read in pieces of 64 KiB: a line break split between two, a line longer than one, and the
    // group to add to standing last, without a line break.
    QByteArray pieces = "[Added Associations]\r\n";
    while (pieces.size() < 65536 - 40)
        pieces += "k" + QByteArray::number(pieces.size()) + "=v.desktop\r\n";
    pieces += "pad=" + QByteArray(65535 - pieces.size() - 4, 'p') + "\r\n";
    pieces += "x-long=" + QByteArray(100 * 1000, 'l') + "\r\n[Default Applications]";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString file;       // where the user's text is, afterwards
        QByteArray content; // what it holds then
        unsigned mode;
        bool leftAlone; // the log says that the file was not changed
    };
    const QString repository = inHome(u"dotfiles/mimeapps.list"_qs);
    const auto linkTo = [&](const QString& target) {
        return [&, target] { QFile::link(target, path()); };
    };
    const QList<Case> cases = {
        {"a large file", [&] { home.write(u".config/mimeapps.list"_qs, large); }, path(),
         large.left(23) + type + '=' + ours + '\n' + large.mid(23), 0644, false},
        {"lines across the pieces it is read in",
         [&] { home.write(u".config/mimeapps.list"_qs, pieces); }, path(),
         pieces + "\r\n" + type + '=' + ours + "\r\n", 0644, false},
        {"a file beyond 16 MiB", [&] { home.write(u".config/mimeapps.list"_qs, huge); }, path(),
         huge, 0644, true},
        {"a private file keeps its mode",
         [&] {
             home.write(u".config/mimeapps.list"_qs, theirs);
             QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
         },
         path(), withOurs, 0600, false},
        {"a link into a repository",
         [&] {
             home.write(u"dotfiles/mimeapps.list"_qs, theirs);
             QFile::setPermissions(repository, QFile::ReadOwner | QFile::WriteOwner);
             linkTo(u"../dotfiles/mimeapps.list"_qs)();
         },
         repository, withOurs, 0600, false},
        {"a dangling link into a folder that exists",
         [&] {
             QDir().mkpath(inHome(u"dotfiles"_qs));
             linkTo(repository)();
         },
         repository, "[Default Applications]\n" + type + '=' + ours + '\n', 0644, false},
        {"a dangling link into a folder that does not", linkTo(inHome(u"gone/mimeapps.list"_qs)),
         inHome(u"gone/mimeapps.list"_qs), "<unreadable>", 0, true},
        {"a read-only file a configuration manager keeps",
         [&] {
             home.write(u"store/mimeapps.list"_qs, theirs);
             QFile::setPermissions(inHome(u"store/mimeapps.list"_qs),
                                   QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             linkTo(inHome(u"store/mimeapps.list"_qs))();
         },
         inHome(u"store/mimeapps.list"_qs), theirs, 0444, true},
        {"a folder where the file should be", [&] { QDir().mkpath(path() + u"/x"_qs); }, path(),
         "<unreadable>", 0755, true},
    };
    for (const Case& test : cases) {
        QFile::remove(path());
        QDir(path()).removeRecursively();
        test.prepare();
        const bool wasLink = QFileInfo(path()).isSymLink();
        testing::internal::CaptureStderr();
        integrate();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read(test.file), test.content) << test.name;
        EXPECT_EQ(modeOf(test.file), test.mode) << test.name;
        EXPECT_EQ(QFileInfo(path()).isSymLink(), wasLink) << test.name;
        EXPECT_EQ(log.find("mimeapps.list") != std::string::npos, test.leftAlone)
            << test.name << ": " << log;
        if (test.leftAlone && test.content == theirs) {
            EXPECT_NE(log.find(type.toStdString() + '=' + ours.toStdString()), std::string::npos)
                << "names the line to add: " << log;
        }
        QFile::remove(test.file);
        QDir(inHome(u"dotfiles"_qs)).removeRecursively();
    }
}

TEST_F(UserMimeapps, OurDefaultReplacesOneWhoseEntryIsGoneAndUninstallLeavesTheUsersHandlers) {
    home.write(u".config/mimeapps.list"_qs, "[Added Associations]\n" + type + '=' + ours +
                                                ";other.desktop;\n" + "[Default Applications]\n" +
                                                type + "=other.desktop\n");
    integrate();
    EXPECT_TRUE(read(path()).contains(type + "=other.desktop\n"));
    QFile::remove(inHome(u".local/share/applications/other.desktop"_qs));
    integrate();
    EXPECT_TRUE(read(path()).contains("[Default Applications]\n" + type + '=' + ours + '\n'));
    EXPECT_TRUE(
        platform::desktop::removeIntegration(u"com.kestrova.remote-mcp"_qs, u"kestrova-connect"_qs)
            .isEmpty());
    EXPECT_EQ(read(path()),
              "[Added Associations]\n" + type + "=other.desktop;\n[Default Applications]\n");
}

TEST(XdgFolders, RelativeValuesAreIgnored) {
    TemporaryHome home;
    struct Case {
        const char* configHome;
        const char* dataHome;
        const char* dataDirs;
        QString config, data;
        QStringList dataFolders;
    };
    const QString h = home.path();
    const QList<Case> cases = {
        {"/c", "/d", "/s1:relative:/s2", u"/c"_qs, u"/d"_qs, {u"/d"_qs, u"/s1"_qs, u"/s2"_qs}},
        {"relative",
         "relative/share",
         "share:./x",
         h + u"/.config"_qs,
         h + u"/.local/share"_qs,
         {h + u"/.local/share"_qs, u"/usr/local/share"_qs, u"/usr/share"_qs}},
        {"",
         "",
         "",
         h + u"/.config"_qs,
         h + u"/.local/share"_qs,
         {h + u"/.local/share"_qs, u"/usr/local/share"_qs, u"/usr/share"_qs}},
    };
    for (const Case& test : cases) {
        home.environment.set("XDG_CONFIG_HOME", test.configHome);
        home.environment.set("XDG_DATA_HOME", test.dataHome);
        home.environment.set("XDG_DATA_DIRS", test.dataDirs);
        EXPECT_EQ(platform::environment::configHome(), test.config) << test.configHome;
        EXPECT_EQ(platform::desktop::dataHome(), test.data) << test.dataHome;
        EXPECT_EQ(platform::environment::dataFolders(), test.dataFolders) << test.dataDirs;
        EXPECT_EQ(QString::fromStdString(platform::permissions::privacyFilePath()),
                  test.config + u"/kestrova-connect/privacy.json"_qs)
            << test.configHome;
        EXPECT_TRUE(platform::desktop::entryPath(u"id"_qs).startsWith(test.data + u'/'))
            << test.dataHome;
        EXPECT_TRUE(platform::defaults::filePath().startsWith(test.config + u'/'))
            << test.configHome;
    }
}

TEST(DesktopEntry, ExecNamesAPathEveryOpenerReadsAlike) {
    TemporaryHome home;
    const platform::desktop::Integration integration{
        u"com.kestrova.remote-mcp"_qs,
        u"Kestrova Connect"_qs,
        u"A line\nbreak"_qs,
        u"/x/K R.app/Contents/MacOS/kestrova-connect"_qs,
        {},
        u"kestrova-connect"_qs};
    struct Case {
        QByteArray home, dataHome;
        QString exec;
    };
    const QString link = u"/com.kestrova.remote-mcp/kestrova-connect"_qs;
    const QList<Case> cases = {
        {"/h", "/plain/share", u"/plain/share"_qs + link},
        // The link moves to the default data home rather than put white space into Exec.
        {"/h", "/home/J Q/share", u"/h/.local/share"_qs + link},
        {"/h", "/home/J\tQ/share", u"/h/.local/share"_qs + link},
        // Only when that has white space too is the path quoted.
        {"/home/J Q", "/home/J \"Q\" $x/share",
         u"\"/home/J \\\\\"Q\\\\\" \\\\$x/share"_qs + link + u'"'},
    };
    for (const Case& test : cases) {
        home.environment.set("HOME", test.home);
        home.environment.set("XDG_DATA_HOME", test.dataHome);
        const QString text = platform::desktop::entryText(integration);
        EXPECT_TRUE(text.contains(u"\nExec="_qs + test.exec + u" %u\n"_qs)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"\nComment=A line break\n"_qs));
    }
}

// A packaged copy takes away the per-user entry an earlier copy left under its id, but never
// the user's own adjusted copy of the system entry, what a link of theirs points at, nor a folder
// in its place.
TEST(DesktopEntry, UserEntryRemovedOnlyWhenAnEarlierCopyWroteIt) {
    enum class Kind { File, UsersOwn, LinkToFile, Folder, Absent };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    } cases[] = {
        {"entry of an earlier copy", Kind::File, true},
        {"the user's own entry", Kind::UsersOwn, false},
        {"link of the user's", Kind::LinkToFile, false},
        {"folder", Kind::Folder, false},
        {"nothing", Kind::Absent, false},
    };
    for (const Case& test : cases) {
        TemporaryHome home;
        home.environment.unset("XDG_DATA_HOME");
        const QString entry = platform::desktop::entryPath(u"com.kestrova.remote-mcp"_qs);
        const QString target = home.path() + u"/mine.desktop"_qs;
        home.write(u"mine.desktop"_qs, "[Desktop Entry]\n");
        QDir().mkpath(QFileInfo(entry).absolutePath());
        const platform::desktop::Integration earlierCopy{
            u"com.kestrova.remote-mcp"_qs,
            u"Kestrova Connect"_qs,
            u"Old"_qs,
            home.path() +
                u"/Applications/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"_qs,
            {},
            u"kestrova-connect"_qs};
        const QString relative = u".local/share/applications/com.kestrova.remote-mcp.desktop"_qs;
        if (test.kind == Kind::File)
            home.write(relative, platform::desktop::entryText(earlierCopy).toUtf8());
        else if (test.kind == Kind::UsersOwn)
            home.write(relative,
                       "[Desktop Entry]\nExec=/usr/bin/kestrova-connect %u\nNoDisplay=true\n");
        else if (test.kind == Kind::LinkToFile)
            QFile::link(target, entry);
        else if (test.kind == Kind::Folder)
            QDir().mkpath(entry);
        EXPECT_EQ(removeLeftovers(earlierCopy).contains(entry), test.removed) << test.name;
        EXPECT_EQ(QFileInfo(entry).exists() || QFileInfo(entry).isSymLink(),
                  test.kind != Kind::Absent && !test.removed)
            << test.name;
        EXPECT_TRUE(QFileInfo::exists(target)) << test.name;
    }
}

// The entry's text as versions of the launcher wrote it, kept here as they were written: "@"
// stands for Exec's program.
const QByteArray entryWithoutActivation =
    "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kestrova Connect\n"
    "Comment=Link this computer to your Kestrova account and keep its receiver running\n"
    "Exec=@ %u\nIcon=com.kestrova.remote-mcp\nTerminal=false\n"
    "Categories=Network;RemoteAccess;\nMimeType=x-scheme-handler/kestrova-connect;\n"
    "StartupNotify=true\nStartupWMClass=kestrova-connect\n";
const QByteArray entryWithActivation = entryWithoutActivation + "DBusActivatable=true\n";
const QByteArray serviceOfActivation =
    "[D-BUS Service]\nName=com.kestrova.remote-mcp\nExec=@ --dbus-activated\n";

// What the packaged copy runs as: its executable, and what this build's launcher says of itself.
platform::desktop::Integration packagedCopy(const TemporaryHome& home) {
    return {
        u"com.kestrova.remote-mcp"_qs,
        u"Kestrova Connect"_qs,
        u"Link this computer to your Kestrova account and keep its receiver running"_qs,
        home.path() +
            u"/usr/lib/kestrova-connect/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"_qs,
        {},
        u"kestrova-connect"_qs};
}

// Exec's program in the entry written with each link: quoted when the data home holds a space and
// the link stood there.
QByteArray withProgram(QByteArray text, const QString& link, const QByteArray& quote) {
    const QByteArray program = link.contains(u' ') ? quote + link.toUtf8() + quote : link.toUtf8();
    return text.replace("@", program);
}

// Only an entry exactly as a version wrote it goes; one the user adjusted is theirs, and one log
// line names it.
TEST(DesktopEntry, PackagedCopyRemovesOnlyEntriesExactlyAsAVersionWroteThem) {
    struct Case {
        const char* name;
        QByteArray text; // "@" for Exec's program
        bool dataHomeWithSpace;
        bool linkOfTheVersionBefore; // in the data home whatever it holds
        bool removed;
    };
    const QList<Case> cases = {
        {"the present version's", entryWithActivation, false, false, true},
        {"the version before D-Bus activation", entryWithoutActivation, false, false, true},
        {"the present version's, the data home holding a space", entryWithActivation, true, false,
         true},
        {"a version whose link stood in a data home with a space", entryWithActivation, true, true,
         true},
        {"the same before D-Bus activation", entryWithoutActivation, true, true, true},
        {"another name",
         QByteArray(entryWithActivation).replace("Name=Kestrova Connect", "Name=KC"), false, false,
         false},
        {"hidden from the menu", entryWithActivation + "NoDisplay=true\n", false, false, false},
        {"a line of the user's", entryWithoutActivation + "# mine\n", false, false, false},
        {"CRLF line ends", QByteArray(entryWithActivation).replace("\n", "\r\n"), false, false,
         false},
        {"the user's own", "[Desktop Entry]\nExec=/usr/bin/kestrova-connect %u\n", false, false,
         false},
    };
    for (const Case& test : cases) {
        TemporaryHome home;
        home.environment.set(
            "XDG_DATA_HOME",
            QFile::encodeName(home.path() +
                              (test.dataHomeWithSpace ? u"/my data"_qs : u"/.local/share"_qs)));
        const QString link =
            test.linkOfTheVersionBefore
                ? platform::desktop::dataHome() + u"/com.kestrova.remote-mcp/kestrova-connect"_qs
                : platform::desktop::launcherLinkPath(u"com.kestrova.remote-mcp"_qs);
        const QString entry = platform::desktop::entryPath(u"com.kestrova.remote-mcp"_qs);
        const QByteArray text = withProgram(test.text, link, "\"");
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();

        testing::internal::CaptureStderr();
        const QStringList removed = removeLeftovers(packagedCopy(home));
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(removed.contains(entry), test.removed) << test.name;
        EXPECT_EQ(QFileInfo::exists(entry), !test.removed) << test.name;
        EXPECT_EQ(log.count(entry), test.removed ? 0 : 1) << test.name << log.toStdString();
        if (!test.removed) {
            EXPECT_EQ(platform::files::readSmall(entry), text) << test.name;
        }
    }
}

// The activation file and the link that an earlier copy left start that copy, which may be gone,
// instead of the system's: they go, the link's target staying, unless they start this very copy.
TEST(DesktopEntry, PackagedCopyRemovesTheServiceFileAndLinkOfAnotherCopy) {
    enum class Target { EarlierCopy, GoneCopy, PackagedCopy, PackagedThroughItsCommand };
    struct Case {
        const char* name;
        Target target;
        QByteArray service; // "@" for the link
        bool dataHomeWithSpace;
        bool serviceRemoved, serviceLogged, linkRemoved;
    };
    const QList<Case> cases = {
        {"an earlier copy", Target::EarlierCopy, serviceOfActivation, false, true, false, true},
        {"a copy that is gone", Target::GoneCopy, serviceOfActivation, false, true, false, true},
        {"no service file", Target::GoneCopy, {}, false, false, false, true},
        {"the data home holding a space", Target::EarlierCopy, serviceOfActivation, true, true,
         false, true},
        {"a service file of the user's", Target::EarlierCopy,
         "[D-BUS Service]\nName=com.kestrova.remote-mcp\nExec=/opt/mine --dbus-activated\n", false,
         false, true, true},
        {"this copy", Target::PackagedCopy, serviceOfActivation, false, false, false, false},
        {"this copy through its command", Target::PackagedThroughItsCommand, serviceOfActivation,
         false, false, false, false},
    };
    for (const Case& test : cases) {
        TemporaryHome home;
        home.environment.set(
            "XDG_DATA_HOME",
            QFile::encodeName(home.path() +
                              (test.dataHomeWithSpace ? u"/my data"_qs : u"/.local/share"_qs)));
        const platform::desktop::Integration packaged = packagedCopy(home);
        home.write(packaged.executable.mid(home.path().size() + 1), "packaged");
        const QString command = home.path() + u"/usr/bin/kestrova-connect"_qs;
        QDir().mkpath(QFileInfo(command).absolutePath());
        ASSERT_TRUE(QFile::link(packaged.executable, command));
        const QString earlier =
            home.path() +
            u"/Applications/Kestrova Remote MCP.app/Contents/MacOS/kestrova-connect"_qs;
        if (test.target != Target::GoneCopy)
            home.write(earlier.mid(home.path().size() + 1), "earlier");
        const QString target = test.target == Target::PackagedCopy ? packaged.executable
                               : test.target == Target::PackagedThroughItsCommand ? command
                                                                                  : earlier;
        // Where the version before put the link: in the data home, whatever it holds.
        const QString link =
            platform::desktop::dataHome() + u"/com.kestrova.remote-mcp/kestrova-connect"_qs;
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(target, link));
        const QString service = platform::desktop::serviceFilePath(u"com.kestrova.remote-mcp"_qs);
        if (!test.service.isEmpty()) {
            QDir().mkpath(QFileInfo(service).absolutePath());
            QFile file(service);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(withProgram(test.service, link, "'"));
        }

        testing::internal::CaptureStderr();
        const QStringList removed = removeLeftovers(packaged);
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(removed.contains(service), test.serviceRemoved) << test.name;
        EXPECT_EQ(QFileInfo::exists(service), !test.serviceRemoved && !test.service.isEmpty())
            << test.name;
        EXPECT_EQ(log.contains(service), test.serviceLogged) << test.name << log.toStdString();
        EXPECT_EQ(removed.contains(link), test.linkRemoved) << test.name;
        EXPECT_EQ(QFileInfo(link).isSymLink(), !test.linkRemoved) << test.name;
        EXPECT_EQ(QFileInfo::exists(QFileInfo(link).absolutePath()), !test.linkRemoved)
            << test.name << ": the link's own folder goes with it";
        EXPECT_EQ(QFileInfo::exists(earlier), test.target != Target::GoneCopy)
            << test.name << ": the link's target stays";
        EXPECT_TRUE(QFileInfo::exists(packaged.executable)) << test.name;
    }
}

// The link moves out of a data home with white space: uninstall takes it from where it stands.
TEST(DesktopEntry, RemovalTakesTheLinkFromWhereItStands) {
    for (const QString& dataHome : {u"/.local/share"_qs, u"/my data"_qs}) {
        TemporaryHome home;
        home.environment.set("XDG_DATA_HOME", QFile::encodeName(home.path() + dataHome));
        const QString link = platform::desktop::launcherLinkPath(u"com.kestrova.remote-mcp"_qs);
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(home.path() + u"/gone"_qs, link));
        QStringList removed;
        EXPECT_TRUE(platform::desktop::removeIntegration(u"com.kestrova.remote-mcp"_qs,
                                                         u"kestrova-connect"_qs, &removed)
                        .isEmpty())
            << dataHome.toStdString();
        EXPECT_TRUE(removed.contains(link)) << removed.join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(link).absolutePath())) << link.toStdString();
    }
}

} // namespace
