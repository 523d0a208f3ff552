/*
 * Wraps Qt and POSIX file calls and reports failure through the return value alone. New content is
 * written to a temporary file beside the target and renamed over it, so a reader sees the old file
 * or the new one. Whether a link is followed differs: isAbsent() and removeRecursively() look at
 * the link itself, while permissions() and the tests for regular files look at its target.
 */
#include "platform/files.h"

#include "platform/small_file.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

std::optional<QByteArray> readSmall(const QString& path, qint64 limit) {
    // A negative limit is raised to 0, since the cast would turn it into a huge unsigned number.
    SmallFile file = readSmallFile(QFile::encodeName(path).constData(),
                                   static_cast<std::size_t>(std::max<qint64>(limit, 0)));
    if (file.status != SmallFile::Status::Read)
        return std::nullopt;
    return QByteArray::fromStdString(file.content);
}

bool isAbsent(const QString& path) {
    struct stat status {};
    // Other errors, such as a folder that may not be searched, do not prove absence and give
    // false.
    return ::lstat(QFile::encodeName(path).constData(), &status) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

bool isPresentButNotRegular(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool isExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // Folders usually carry the execute bit too, so access() alone would accept them.
    return ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

bool isWritable(const QString& path) {
    return ::access(QFile::encodeName(path), W_OK) == 0;
}

bool createDirectory(const QString& path, unsigned mode) {
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    // The root is its own parent, which ends the recursion.
    if (parent != path && !QFileInfo(parent).isDir() && !createDirectory(parent, mode))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), mode) == 0)
        return true;
    // Another process may have created the folder since the first test; that counts as success,
    // but a file of that name does not.
    return errno == EEXIST && QFileInfo(path).isDir();
}

bool writeAtomicallyPrivate(const QString& path, const QByteArray& bytes) {
    return writeAtomically(path, bytes, 0600);
}

bool writeAtomically(const QString& path, const QByteArray& bytes, unsigned mode) {
    const QFileInfo target(path);
    // For /a/b.conf the pattern is /a/.b.conf.XXXXXX. It lies in the same folder because rename()
    // cannot cross file systems. mkostemp() fills in the name in place, and rename() and unlink()
    // use it later.
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + u"/."_qs + target.fileName() + u".XXXXXX"_qs);
    // mkostemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // fchmod() ignores the umask and runs before the rename, so the file never has its final name
    // with the wrong mode.
    const bool written = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())) &&
                         (mode == 0600 || ::fchmod(fd, mode) == 0);
    // The descriptor is closed even after a failed write, and a write error may show only here.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(pattern.constData(), QFile::encodeName(path)) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    return true;
}

std::optional<QString> writeTarget(const QString& path) {
    // As many links as the kernel itself follows before it gives up with ELOOP.
    constexpr int maximumLinks = 40;
    QString current = QFileInfo(path).absoluteFilePath();
    // The last round follows no further link to a result: it only accepts a path reached after
    // exactly 40 links.
    for (int followed = 0; followed <= maximumLinks; ++followed) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return QFileInfo(info.absolutePath()).isDir() ? std::optional(current) : std::nullopt;
        const QByteArray native = QFile::encodeName(current);
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
        // readlink() cuts a long target without an error, so a completely filled buffer may hold
        // only part of it.
        if (length <= 0 || length >= target.size())
            return std::nullopt;
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        // A relative target counts from the folder of the link: /a/l pointing to f gives /a/f.
        current =
            QDir::cleanPath(QDir::isAbsolutePath(next) ? next : info.absolutePath() + u'/' + next);
    }
    return std::nullopt;
}

std::optional<unsigned> permissions(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // The mask also keeps the set-user-ID, set-group-ID and sticky bits.
    return static_cast<unsigned>(status.st_mode & 07777);
}

QString canonicalPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool moveWithoutReplacing(const QString& from, const QString& to) {
    // The kernel checks the destination and renames in one step, so a file created in between is
    // not overwritten.
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

bool removeRecursively(const QString& path) {
    const QFileInfo info(path);
    // isDir() is also true for a link to a folder; the second test makes sure that only the link
    // goes and not the content behind it.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace platform::files
