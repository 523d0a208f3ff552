// Taking files away without following symbolic links, and finding a lock's holder by the file
// its owner really opens.

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using platform::files::Removal;

// Parent folders are made first because QFile::open creates only the file itself. A failed
// ASSERT_TRUE returns from this helper alone, so the calling test is marked as failed but carries
// on. The content reaches the disk when the QFile is destroyed on return.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// QFileInfo::exists follows links and so answers false for a link whose target is missing. The
// second check looks at the link itself, so a dangling link left behind does not count as gone.
bool gone(const QString& path) {
    return !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

// A tree of ours with links that lead into a folder of the user's, which must stay whole.
class RemovalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(user() + u"/precious.txt"_qs, "the user's");
        // Has to come before the links: writing it creates Contents/Resources, where the first
        // link is placed, and Contents, where the second is.
        writeFile(ours() + u"/Contents/Resources/a.json"_qs, "{}");
        QFile::link(user(), ours() + u"/Contents/Resources/to-folder"_qs);
        QFile::link(user() + u"/precious.txt"_qs, ours() + u"/Contents/to-file"_qs);
    }
    QString user() const { return root.path() + u"/user"_qs; }
    QString ours() const { return root.path() + u"/ours.app"_qs; }
    QTemporaryDir root;
};

TEST_F(RemovalTest, NoSymbolicLinkIsFollowed) {
    const QString linkToUser = root.path() + u"/link-to-user"_qs;
    ASSERT_TRUE(QFile::link(user(), linkToUser));
    struct Case {
        const char* name;
        QString path;
        Removal expected;
    };
    // The order matters: the third row expects Absent because the first row has already removed
    // the same tree.
    const QList<Case> cases = {
        {"a tree holding links", ours(), Removal::Removed},
        {"a link to a folder", linkToUser, Removal::Removed},
        {"what is already gone", ours(), Removal::Absent},
        {"below a missing folder", root.path() + u"/missing/x"_qs, Removal::Absent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::files::removeWithoutFollowing(c.path), c.expected) << c.name;
        EXPECT_TRUE(gone(c.path)) << c.name;
        // Checked after each case, so a removal that went through a link is pinned to the row that
        // did it.
        EXPECT_TRUE(QFile::exists(user() + u"/precious.txt"_qs)) << c.name;
    }
}

TEST_F(RemovalTest, ALinkOnTheWayGoesItselfInsteadOfWhatItLeadsTo) {
    // "<base>/own" should be a folder of ours; a link stands there instead.
    writeFile(user() + u"/kestrova-connect"_qs, "the user's, with our name");
    ASSERT_TRUE(QFile::link(user(), root.path() + u"/own"_qs));
    QString removed;
    // Followed through the link, this path would name the user's file of the same name. The walk
    // has to stop at "own", the first part that is a link, and remove that.
    EXPECT_EQ(platform::files::removeBelow(root.path(), u"own/kestrova-connect"_qs, &removed),
              Removal::Removed);
    // The reported path is the link that was really removed, not the longer path that was asked
    // for.
    EXPECT_EQ(removed, root.path() + u"/own"_qs);
    EXPECT_TRUE(gone(root.path() + u"/own"_qs));
    EXPECT_TRUE(QFile::exists(user() + u"/kestrova-connect"_qs));
}

TEST_F(RemovalTest, AFolderWhereAFileIsExpectedStays) {
    QDir().mkpath(root.path() + u"/entry.desktop/inside"_qs);
    QString removed;
    // FileOrLink rules out removing a folder, so the result is Failed, not Absent: something is
    // there, and it stays. The nested folder shows that the contents were not emptied either.
    EXPECT_EQ(platform::files::removeBelow(root.path(), u"entry.desktop"_qs, &removed,
                                           platform::files::Extent::FileOrLink),
              Removal::Failed);
    EXPECT_TRUE(QFileInfo::exists(root.path() + u"/entry.desktop/inside"_qs));
}

TEST(LockHolder, ALinkToAnotherLockLeadsToNoHolder) {
    QTemporaryDir root;
    const QString foreign = root.path() + u"/foreign.lock"_qs;
    const int held = ::open(QFile::encodeName(foreign).constData(), O_RDWR | O_CREAT, 0600);
    // LOCK_NB makes flock fail at once instead of blocking the test if the lock cannot be had.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QString link = root.path() + u"/native-launcher.lock"_qs;
    ASSERT_TRUE(QFile::link(foreign, link));
    // Asked first under the real path, which shows that the lock is held and can be found. The
    // empty answer for the link below then comes from the link and not from a failed lookup.
    EXPECT_EQ(platform::instance_lock::holderOf(foreign), std::optional<qint64>(::getpid()));
    EXPECT_EQ(platform::instance_lock::holderOf(link), std::nullopt);
    ::close(held);
}

TEST(LockHolder, TheProcessThatTookTheLockCountsOnlyWhileItHasTheFileOpen) {
    QTemporaryDir root;
    const QString lock = root.path() + u"/native-launcher.lock"_qs;
    // Takes the lock, hands the descriptor to a child that keeps it, closes its own and lives on.
    QProcess taker;
    // A flock lock belongs to the open file description, which fork shares, so the parent's close
    // does not release it while the child keeps its copy. The pid is printed only after that
    // close, so once it is read the taker no longer has the file open. Without the flush it would
    // stay in Python's buffer, as standard output is a pipe.
    taker.start(u"python3"_qs, {u"-c"_qs,
                                u"import fcntl, os, sys, time\n"
                                "lock = open(sys.argv[1], 'w')\n"
                                "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                "child = os.fork()\n"
                                "if child == 0:\n"
                                "    time.sleep(600)\n"
                                "lock.close()\n"
                                "print(child, flush=True)\n"
                                "time.sleep(600)\n"_qs,
                                lock});
    ASSERT_TRUE(taker.waitForReadyRead(busyMachineDeadline));
    const qint64 keeper = taker.readAllStandardOutput().trimmed().toLongLong();
    // toLongLong gives 0 for text that is no number, and kill with pid 0 would signal this test's
    // whole process group.
    ASSERT_GT(keeper, 0);
    EXPECT_EQ(platform::instance_lock::holderOf(lock), std::nullopt)
        << "the taker, which no longer holds the file, would be signalled";
    ::kill(static_cast<pid_t>(keeper), SIGKILL);
    // The keeper is a grandchild that QProcess knows nothing of, hence its own kill by pid.
    // Killing the taker alone would leave it sleeping with the lock.
    taker.kill();
    taker.waitForFinished();
}

} // namespace
