#include "platform/instance_lock.h"

#include "platform/files.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::instance_lock {

int openLockFile(const QString& path, QString* failure) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && failure)
        *failure = qt_error_string(errno);
    return fd;
}

int openExistingLockFile(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

Attempt tryLock(int fd, QString* failure) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Attempt::Locked;
    const int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN)
        return Attempt::HeldElsewhere;
    if (failure)
        *failure = qt_error_string(error);
    return Attempt::Failed;
}

void closeDescriptor(int fd) {
    ::close(fd);
}

} // namespace platform::instance_lock

namespace platform::instance_lock {
namespace {

// A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1311 0 EOF"; waiting requests
// carry "->" after the number and are not holders.
std::optional<qint64> holderInLine(const QByteArray& line, const QByteArray& fileId) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(3) != "WRITE" ||
        fields.at(5) != fileId)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = fields.at(4).toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

// Whether the process's real user is this one, from its status, which every process may read.
bool runsAsThisUser(qint64 pid) {
    const std::optional<QByteArray> status =
        files::readSmall("/proc/" + QString::number(pid) + u"/status"_qs, 64 * 1024);
    if (!status)
        return false;
    for (const QByteArray& line : status->split('\n')) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            const uint realUser = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
            return ok && realUser == ::getuid();
        }
    }
    return false;
}

// /proc/locks names the process that took a lock, which may have handed the descriptor on and
// ended (its number then free for another program) or closed its own: only a process that still
// has the very file open counts as the holder. A launcher keeps its descriptors from the eyes of
// its own user (it is not dumpable); there the lock's record of it stands, for a process of this
// user: it hands its lock to no child (the descriptor is closed on exec).
bool hasFileOpen(qint64 pid, const struct stat& file) {
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return errno == EACCES && runsAsThisUser(pid);
    bool found = false;
    while (const dirent* entry = ::readdir(descriptors)) {
        struct stat entryStatus {};
        if (entry->d_name[0] != '.' &&
            ::stat((folder + '/' + entry->d_name).constData(), &entryStatus) == 0 &&
            entryStatus.st_dev == file.st_dev && entryStatus.st_ino == file.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

} // namespace

std::optional<qint64> holderOfDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const QByteArray fileId = QByteArray::number(major(status.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(status.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(static_cast<qulonglong>(status.st_ino));
    const std::optional<QByteArray> locks =
        files::readSmall(QStringLiteral("/proc/locks"), 16 * 1024 * 1024);
    if (!locks)
        return std::nullopt;
    for (const QByteArray& line : locks->split('\n')) {
        if (const auto pid = holderInLine(line, fileId))
            return hasFileOpen(*pid, status) ? pid : std::nullopt;
    }
    return std::nullopt;
}

// Opened as the lock's owner opens it, so that the identity is that of the file it locks; a
// FIFO put there does not block the open.
std::optional<qint64> holderOf(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::optional<qint64> holder = holderOfDescriptor(fd);
    ::close(fd);
    return holder;
}

} // namespace platform::instance_lock
