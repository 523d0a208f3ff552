// Whatever stands where the launcher expects one of its small files (a FIFO nobody writes, a
// device, a folder, a loop of links, a huge file), reading it never blocks, never exhausts
// memory, and counts as unusable.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "platform/bundle.h"
#include "platform/defaults.h"
#include "platform/linux/small_file.h"
#include "status/state_files.h"
#include "support/test_bundle.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Status = platform::files::SmallFile::Status;

// The make functions assert inside themselves, and a failed ASSERT only returns from the function
// it stands in. The calling test therefore goes on to its own checks.
struct Hostile {
    const char* name;
    std::function<void(const QString& path)> make;
};

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Each of these stands in place of a file the launcher reads.
const QList<Hostile>& hostileThings() {
    static const QList<Hostile> things = {
        {"fifo",
         [](const QString& path) {
             QDir().mkpath(QFileInfo(path).absolutePath());
             // Opening a FIFO for reading waits for a writer unless the open is non-blocking, so a
             // careless reader would hang here instead of failing.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
        {"link to /dev/zero",
         [](const QString& path) {
             QDir().mkpath(QFileInfo(path).absolutePath());
             // /dev/zero never reaches an end of file, so a reader that reads until the end would
             // grow without bound.
             ASSERT_TRUE(QFile::link(u"/dev/zero"_qs, path));
         }},
        {"folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"loop of links",
         [](const QString& path) {
             QDir().mkpath(QFileInfo(path).absolutePath());
             // A link to itself exists but cannot be resolved. It must count as Unusable, while a
             // dangling link counts as Absent.
             ASSERT_TRUE(QFile::link(path, path));
         }},
        {"over a mebibyte",
         [](const QString& path) {
             // The JSON is well formed, so only its size can rule it out: 14 bytes before the x's
             // and 2 after make 1048592, 16 over the limit.
             writeFile(path, "{\"device_id\":\"" + QByteArray(1024 * 1024, 'x') + "\"}");
         }},
    };
    return things;
}

TEST(SmallFile, OnlyABoundedRegularFileIsRead) {
    TemporaryHome home;
    const QString path = home.path() + u"/thing.json"_qs;
    const auto read = [&] { return platform::files::readSmallFile(QFile::encodeName(path)); };

    EXPECT_EQ(read().status, Status::Absent);
    ASSERT_TRUE(QFile::link(home.path() + u"/nowhere"_qs, path));
    EXPECT_EQ(read().status, Status::Absent) << "a dangling link points at nothing";
    // This removes the link itself. Left in place, it would make writeFile create the file
    // "nowhere" through it.
    QFile::remove(path);
    writeFile(path, "{}");
    EXPECT_EQ(read().status, Status::Read);
    EXPECT_EQ(read().content, "{}");
    writeFile(path, QByteArray(1024 * 1024, ' '));
    EXPECT_EQ(read().status, Status::Read) << "exactly the limit is still read";
    // Here a regular file stands where the path needs a folder. Nothing can exist below it, so
    // this is Absent and not Unusable.
    EXPECT_EQ(platform::files::readSmallFile("/etc/passwd/x").status, Status::Absent);

    for (const Hostile& hostile : hostileThings()) {
        // Two removals are needed because the previous thing may be a folder, which QFile::remove
        // does not delete, or a file, link or FIFO.
        QDir(path).removeRecursively();
        QFile::remove(path);
        hostile.make(path);
        const platform::files::SmallFile file = read();
        EXPECT_EQ(file.status, Status::Unusable) << hostile.name;
        EXPECT_TRUE(file.content.empty()) << hostile.name;
    }
}

// Every reader of the launcher's own files, seen through what it makes of a hostile one.
TEST(SmallFile, EveryReaderTreatsAHostileFileAsUnusable) {
    for (const Hostile& hostile : hostileThings()) {
        TestBundle bundle;
        const QString state = bundle.home.stateDirectory();
        QDir().mkpath(state);
        // Both files are in place before ConnectApp is constructed, so it meets them however early
        // it reads.
        hostile.make(state + u"/device.json"_qs);
        hostile.make(state + u"/connection-status.json"_qs);
        ConnectApp app;
        EXPECT_FALSE(app.isPaired()) << hostile.name;
        EXPECT_TRUE(readConnectionStatus().isEmpty()) << hostile.name;

        const QString catalogs = bundle.home.path() + u"/catalogs"_qs;
        hostile.make(catalogs + u"/de.json"_qs);
        // The override is global and outlives the bundle, so it is reset within the same round.
        // The checks in between are EXPECTs, which do not return before that reset.
        KCLocaleDirectoryOverride = catalogs;
        EXPECT_FALSE(KCRawCatalog(u"de"_qs)) << hostile.name;
        EXPECT_EQ(KCCatalogReport(u"de"_qs).value(u"complete"_qs).toInt(), 0) << hostile.name;
        KCLocaleDirectoryOverride.reset();

        const QString plist = bundle.home.path() + u"/Info.plist"_qs;
        hostile.make(plist);
        EXPECT_FALSE(platform::infoPlistString(plist, u"CFBundleIdentifier"_qs)) << hostile.name;
    }
}

TEST(SmallFile, DefaultsStoreThatIsNoRegularFileIsLeftAlone) {
    TestBundle bundle;
    const QString path = platform::defaults::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opening a FIFO can block a writer as well as a reader, so both value and setValue are put to
    // the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(platform::defaults::value(u"ConnectDisplayLanguage"_qs).isValid());
    platform::defaults::setValue(u"ConnectDisplayLanguage"_qs, u"de"_qs);
    struct stat status {};
    // lstat examines the path without opening it, so the check cannot block on the FIFO.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "nothing was written in its place";
}

} // namespace
