// The desktop files' own text: the scheme's default handler set and taken back without touching
// anything else of mimeapps.list, and an Exec line that every opener reads the same way.

#include "platform/desktop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace {

const QString type = u"x-scheme-handler/kestrova-connect"_qs;
const QString ours = u"com.kestrova.remote-mcp.desktop"_qs;

TEST(Mimeapps, DefaultHandlerSetAndRemovedWithEverythingElseKept) {
    struct Case {
        const char* name;
        QString before;
        QString after;
    };
    const QList<Case> cases = {
        {"empty", u""_qs, u"[Default Applications]\n"_qs + type + u'=' + ours + u'\n'},
        {"other groups and entries",
         u"[Added Associations]\nx-scheme-handler/kestrova-connect=other.desktop;\n"
         "[Default Applications]\ntext/html=firefox.desktop\n"_qs,
         u"[Added Associations]\nx-scheme-handler/kestrova-connect=other.desktop;\n"
         "[Default Applications]\n"_qs +
             type + u'=' + ours + u"\ntext/html=firefox.desktop\n"_qs},
        {"another handler replaced",
         u"[Default Applications]\nx-scheme-handler/kestrova-connect=other.desktop\n"_qs,
         u"[Default Applications]\n"_qs + type + u'=' + ours + u'\n'},
        {"no final line break", u"# comment\n[Default Applications]\ntext/plain=a.desktop"_qs,
         u"# comment\n[Default Applications]\n"_qs + type + u'=' + ours +
             u"\ntext/plain=a.desktop\n"_qs},
    };
    for (const Case& test : cases) {
        const QString set = platform::desktop::withDefaultApplication(test.before, type, ours);
        EXPECT_EQ(set, test.after) << test.name;
        EXPECT_EQ(platform::desktop::withDefaultApplication(set, type, ours), set) << test.name;
        const QString removed = platform::desktop::withoutDefaultApplication(set, type, ours);
        EXPECT_FALSE(removed.contains(type + u'=' + ours)) << test.name;
    }
    // A handler the user chose since stays.
    const QString theirs = u"[Default Applications]\n"_qs + type + u"=other.desktop\n"_qs;
    EXPECT_EQ(platform::desktop::withoutDefaultApplication(theirs, type, ours), theirs);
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
    home.environment.set("XDG_DATA_HOME", "/plain/share");
    QString text = platform::desktop::entryText(integration);
    EXPECT_TRUE(
        text.contains(u"\nExec=/plain/share/com.kestrova.remote-mcp/kestrova-connect %u\n"_qs));
    EXPECT_TRUE(text.contains(u"\nComment=A line break\n"_qs));
    home.environment.set("XDG_DATA_HOME", "/home/J \"Q\" $x/share");
    text = platform::desktop::entryText(integration);
    EXPECT_TRUE(text.contains(
        u"\nExec=\"/home/J \\\\\"Q\\\\\" \\\\$x/share/com.kestrova.remote-mcp/kestrova-connect\" %u\n"_qs))
        << text.toStdString();
}

// A packaged copy takes away the per-user entry an earlier copy left under its id, but never
// the user's own adjusted copy of the system entry, what a link of theirs points at, nor a folder
// in its place.
TEST(DesktopEntry, UserEntryRemovedOnlyWhenAnEarlierCopyWroteIt) {
    // File and UsersOwn are both regular files under the same name, so they can be told apart by
    // content alone.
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
        // Sends entryPath() to the default .local/share, which `relative` below spells out; it has
        // to come before the entry's path is asked for.
        home.environment.unset("XDG_DATA_HOME");
        const QString entry = platform::desktop::entryPath(u"com.kestrova.remote-mcp"_qs);
        const QString target = home.path() + u"/mine.desktop"_qs;
        // Written for every kind, though just the link points at it, so that the last check can
        // run unconditionally.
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
        EXPECT_EQ(platform::desktop::removeUserEntry(u"com.kestrova.remote-mcp"_qs), test.removed)
            << test.name;
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to see
        // that the link itself is still there.
        EXPECT_EQ(QFileInfo(entry).exists() || QFileInfo(entry).isSymLink(),
                  test.kind != Kind::Absent && !test.removed)
            << test.name;
        EXPECT_TRUE(QFileInfo::exists(target)) << test.name;
    }
}

} // namespace
