// The kept portal consent is shared with the receiver: the launcher's write keeps whatever the
// receiver put there, waits for the receiver's turn, and never loses a file it could not read.

#include "platform/linux/portal_file.h"
#include "platform/linux/privacy.h"
#include "platform/permissions.h"
#include "support/log_file.h"
#include "support/temp_home.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::portal_file::keepToken;

class PortalFileTest : public ::testing::Test {
  protected:
    void SetUp() override { QDir().mkpath(home.stateDirectory()); }
    QString portalFile() const { return home.stateDirectory() + u"/portal.json"_qs; }
    // A file that cannot be opened and an empty one both give an empty result. Do not call it on a
    // FIFO, where the open would wait for a writer.
    QByteArray content(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // QDir lists FIFOs only when QDir::System is given. Without it, the FIFO that was moved aside
    // would not be found.
    QStringList asideFiles() const {
        return QDir(home.stateDirectory())
            .entryList({u"portal.json.unreadable-*"_qs}, QDir::AllEntries | QDir::System);
    }
    TemporaryHome home;
};

// Follows links, so it reports the target's mode. The mask drops the file type: 0100640 becomes
// 0640. A failed stat gives 0.
unsigned modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(PortalFileTest, EveryMemberThatIsNotTheLaunchersStaysAsWritten) {
    struct Case {
        const char* name;
        QByteArray before;
        QList<QByteArray> keptAsWritten;
    };
    const QList<Case> cases = {
        {"the receiver's members of every type",
         R"({"remote_desktop":"R-1", "receiver":{"n": [1, 2.50, 1e400, null]}, "on":true})",
         {R"("remote_desktop":"R-1")", R"("receiver":{"n": [1, 2.50, 1e400, null]})",
          R"("on":true)"}},
        {"escapes and a big integer",
         R"({"caf\u00e9":"\"x\"","id":123456789012345678901234})",
         {R"("caf\u00e9":"\"x\"")", R"("id":123456789012345678901234)"}},
        {"an old token of ours, twice",
         R"({"screen_cast":"old","a":1,"screen_cast":"older"})",
         {R"("a":1)"}},
        {"empty", "{}", {}},
    };
    for (const Case& test : cases) {
        home.write(u".kestrova-remote/portal.json"_qs, test.before);
        ASSERT_TRUE(keepToken(portalFile(), u"screen_cast"_qs, u"S-new"_qs)) << test.name;
        const QByteArray after = content(portalFile());
        for (const QByteArray& member : test.keptAsWritten)
            EXPECT_TRUE(after.contains(member)) << test.name << ": " << after.constData();
        // The new member goes last, after whatever was kept. The third case drops both old tokens
        // and ends as {"a":1,"screen_cast":"S-new"}, while "{}" gains no stray comma.
        EXPECT_TRUE(after.endsWith(R"("screen_cast":"S-new"})"))
            << test.name << ": " << after.constData();
        EXPECT_EQ(after.count("screen_cast"), 1) << test.name;
        // Reads the written bytes back through the permissions parser, so writer and reader must
        // agree on the format.
        EXPECT_TRUE(platform::permissions::portalAnswersOf(after.toStdString()).screenCapture)
            << test.name;
        EXPECT_TRUE(asideFiles().isEmpty()) << test.name;
    }
}

// A receiver's members make the file grow past what a privacy file may weigh: it is still read.
TEST_F(PortalFileTest, AFileOfSeventyKilobytesIsReadAndKept) {
    const QByteArray large =
        R"({"remote_desktop":"R-1","receiver_state":")" + QByteArray(70 * 1024, 'x') + R"("})";
    home.write(u".kestrova-remote/portal.json"_qs, large);
    home.environment.set("XDG_SESSION_TYPE", "wayland");
    home.environment.unset("DISPLAY");
    const auto answers = platform::permissions::readAnswers();
    // The file holds no screen_cast member yet, so the remote_desktop token alone has to stand for
    // both answers.
    EXPECT_TRUE(answers.screenCapture && answers.accessibility);
    ASSERT_TRUE(keepToken(portalFile(), u"screen_cast"_qs, u"S-1"_qs));
    // Without its closing brace the old text must be an exact prefix of the new one, followed by
    // the comma before the added member.
    EXPECT_TRUE(content(portalFile()).startsWith(large.chopped(1) + ','));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(PortalFileTest, AFileThatCannotBeReadIsMovedAsideAndKept) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        QByteArray keptContent; // empty: not a file
    };
    // 1100 * 1024 is 1126400 bytes, above the mebibyte (1048576) that small files may hold, though
    // the JSON itself is valid.
    const QByteArray tooLarge = R"({"screen_cast":")" + QByteArray(1100 * 1024, 'x') + R"("})";
    // The inner function holds its own copy of the bytes, because it runs long after the argument
    // it was built from is gone.
    const auto writer = [](const QByteArray& bytes) {
        return [bytes](const QString& path) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        };
    };
    const QList<Case> cases = {
        {"invalid JSON", writer(R"({"remote_desktop":"R-1",)"), R"({"remote_desktop":"R-1",)"},
        {"over the limit", writer(tooLarge), tooLarge},
        {"not an object", writer(R"(["R-1"])"), R"(["R-1"])"},
        {"a folder", [](const QString& path) { QDir().mkdir(path); }, {}},
        {"a FIFO",
         [](const QString& path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); },
         {}},
    };
    for (const Case& test : cases) {
        // Each case expects exactly one file set aside, so those of the previous case go first.
        // The pair of calls covers folders as well as files and FIFOs.
        for (const QString& aside : asideFiles()) {
            QDir(home.stateDirectory() + u'/' + aside).removeRecursively();
            QFile::remove(home.stateDirectory() + u'/' + aside);
        }
        QFile::remove(portalFile());
        test.make(portalFile());
        const LogFile log;
        ASSERT_TRUE(keepToken(portalFile(), u"screen_cast"_qs, u"S-1"_qs)) << test.name;
        // Nothing is salvaged from the unreadable file: the invalid JSON names R-1, yet the new
        // file holds only the launcher's token. R-1 survives in the file set aside.
        EXPECT_EQ(content(portalFile()), R"({"screen_cast":"S-1"})") << test.name;
        EXPECT_EQ(modeOf(portalFile()), 0600u) << test.name;
        // This has to be an ASSERT, since first() below must not be called on an empty list.
        ASSERT_EQ(asideFiles().size(), 1) << test.name;
        const QString aside = home.stateDirectory() + u'/' + asideFiles().first();
        // Besides having no content to compare, the FIFO would block the test if content() opened
        // it.
        if (!test.keptContent.isEmpty()) {
            EXPECT_EQ(content(aside), test.keptContent) << test.name;
        }
        EXPECT_TRUE(log.text().contains("aside to " + QFile::encodeName(aside)))
            << test.name << ": " << log.text().constData();
    }
}

// Dotfile managers keep such files as links into a repository: the link stays, its target gets
// the new content and keeps its mode.
TEST_F(PortalFileTest, ALinkIsWrittenThroughToItsTargetKeepingItsMode) {
    struct Case {
        const char* name;
        QByteArray targetContent; // empty: a dangling link
        unsigned targetMode;
        unsigned modeAfter;
    };
    const QList<Case> cases = {
        {"a file of mode 0640", R"({"receiver":1})", 0640, 0640},
        {"a dangling link", {}, 0, 0600},
    };
    for (const Case& test : cases) {
        const QString target = home.path() + u"/dotfiles/portal.json"_qs;
        QDir(home.path() + u"/dotfiles"_qs).removeRecursively();
        // Removes only the link, as the target went with its folder above. symlink fails if
        // anything is left at the path.
        QFile::remove(portalFile());
        QDir().mkpath(home.path() + u"/dotfiles"_qs);
        if (!test.targetContent.isEmpty()) {
            home.write(u"dotfiles/portal.json"_qs, test.targetContent);
            ::chmod(QFile::encodeName(target).constData(), test.targetMode);
        }
        // A relative link resolves from the folder it lies in, not from the working directory, so
        // the writer has to find its target from the state directory.
        ASSERT_EQ(::symlink("../dotfiles/portal.json", QFile::encodeName(portalFile()).constData()),
                  0);
        ASSERT_TRUE(keepToken(portalFile(), u"screen_cast"_qs, u"S-1"_qs)) << test.name;
        // Renaming a new file onto the link's own path would replace the link with a regular file,
        // and the repository's copy would go stale.
        EXPECT_TRUE(QFileInfo(portalFile()).isSymLink()) << test.name;
        EXPECT_TRUE(content(target).endsWith(R"("screen_cast":"S-1"})")) << test.name;
        if (!test.targetContent.isEmpty()) {
            EXPECT_TRUE(content(target).startsWith(R"({"receiver":1,)")) << test.name;
        }
        EXPECT_EQ(modeOf(target), test.modeAfter) << test.name;
    }
}

// The receiver's turn: it holds the lock while it writes back a fresh token. The launcher's write
// waits for it and keeps what the receiver wrote.
TEST_F(PortalFileTest, TheLaunchersWriteWaitsForTheReceiversTurn) {
    home.write(u".kestrova-remote/portal.json"_qs, R"({"remote_desktop":"R-old"})");
    // An flock belongs to the open file description, not to the process. Holding it through this
    // descriptor therefore shuts out the launcher thread, which opens the lock file for itself.
    const int receiverLock =
        ::open(QFile::encodeName(platform::portal_file::lockPathOf(portalFile())).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(receiverLock, LOCK_EX), 0);
    std::atomic<bool> launcherDone = false;
    std::thread launcher([&] {
        keepToken(portalFile(), u"screen_cast"_qs, u"S-1"_qs);
        launcherDone = true;
    });
    // When the launcher behaves, this waits out its full deadline, which is what shows that
    // keepToken is held up.
    EXPECT_FALSE(waitUntil([&] { return launcherDone.load(); }, 1000));
    home.write(u".kestrova-remote/portal.json.new"_qs, R"({"remote_desktop":"R-new"})");
    QFile::remove(portalFile());
    // QFile::rename does not overwrite an existing file, hence the removal before it. The moment
    // without a file stays hidden from the launcher because the lock is still held.
    QFile::rename(portalFile() + u".new"_qs, portalFile());
    ::close(receiverLock);
    // Closing the only descriptor gave up the lock, so keepToken can finish. The file is compared
    // only after the join, when no write is under way.
    launcher.join();
    // R-new shows that the launcher reads the file after it gets the lock. Reading it earlier
    // would have brought R-old back.
    EXPECT_EQ(content(portalFile()), R"({"remote_desktop":"R-new","screen_cast":"S-1"})");
}

// A receiver that writes back its tokens all the time, under the lock as the launcher does, in a
// process of its own: while both write, neither loses the other's token.
TEST_F(PortalFileTest, NoTokenIsLostWhileTheReceiverWritesAtTheSameTime) {
    constexpr int rounds = 200;
    // The script opens the file for reading in its first round, so it has to exist before the
    // process starts.
    home.write(u".kestrova-remote/portal.json"_qs, "{}");
    const QByteArray receiver = R"(
import fcntl, json, os, sys
path = sys.argv[1]
for n in range(int(sys.argv[2])):
    with open(path + ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with open(path) as f:
            kept = json.load(f)
        kept["receiver_%d" % n] = "R-%d" % n
        with open(path + ".tmp", "w") as f:
            json.dump(kept, f)
        os.rename(path + ".tmp", path)
)";
    QProcess python;
    python.start(u"python3"_qs,
                 {u"-c"_qs, QString::fromUtf8(receiver), portalFile(), QString::number(rounds)});
    ASSERT_TRUE(python.waitForStarted());
    int round = 0;
    // Goes on until the receiver has ended and the launcher has had its 200 rounds, so the
    // launcher keeps writing for as long as the receiver does.
    while (python.state() != QProcess::NotRunning || round < rounds) {
        ASSERT_TRUE(keepToken(portalFile(), u"screen_cast"_qs, QString::number(round)));
        ++round;
        // Lets QProcess notice without waiting that the process has ended. No event loop runs
        // here, so state() would otherwise stay at Running and the loop would not end.
        python.waitForFinished(0);
    }
    ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    const QByteArray after = content(portalFile());
    // Each receiver round adds a member of its own, so a single write based on stale content would
    // show up as a missing number.
    for (int n = 0; n < rounds; ++n)
        EXPECT_TRUE(after.contains("\"receiver_" + QByteArray::number(n) + '"')) << n;
    // The spelling depends on who wrote last, since Python's json.dump puts a space after the
    // colon and the launcher does not. The last token is round - 1 because round is raised after
    // each write: 200 rounds end with "199".
    EXPECT_TRUE(after.contains(R"("screen_cast": ")" + QByteArray::number(round - 1) + '"') ||
                after.contains(R"("screen_cast":")" + QByteArray::number(round - 1) + '"'))
        << after.constData();
}

// Consent found in a folder that others can write to may have been planted there: it grants
// nothing, and nothing is written beside it.
TEST_F(PortalFileTest, AFolderOpenToOthersIsNeitherReadNorWritten) {
    const QByteArray planted = R"({"screen_cast":"S-1","remote_desktop":"R-1"})";
    home.write(u".kestrova-remote/portal.json"_qs, planted);
    ::chmod(QFile::encodeName(home.stateDirectory()).constData(), 0777);
    home.environment.set("XDG_SESSION_TYPE", "wayland");
    home.environment.unset("DISPLAY");
    // Both tokens are well formed and would grant both answers in a private folder, so the
    // folder's mode is what refuses them here.
    const auto answers = platform::permissions::readAnswers();
    EXPECT_FALSE(answers.screenCapture || answers.accessibility);
    EXPECT_FALSE(keepToken(portalFile(), u"screen_cast"_qs, u"S-2"_qs));
    EXPECT_EQ(content(portalFile()), planted);
    // The refusal has to come before the lock is taken, since taking it would create the lock file
    // in the open folder.
    EXPECT_FALSE(QFile::exists(platform::portal_file::lockPathOf(portalFile())));
}

} // namespace
