/*
 * File operations that answer with a result instead of throwing, in three groups: queries, atomic
 * writes and removal. Writes fill a temporary file beside the destination and rename it into
 * place; the variants that respect symbolic links first resolve the chain to its end. Removal
 * walks down from an open folder descriptor one name at a time, so that a link met below the base
 * is removed itself and never followed. System calls report through errno, which is read before
 * anything else can change it.
 */
#include "platform/files.h"

#include "platform/linux/small_file.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::files {

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

// A negative limit counts as 0. Whatever status other than Read comes back gives nullopt, so the
// caller cannot tell the reasons apart.
std::optional<QByteArray> readSmall(const QString& path, qint64 limit) {
    SmallFile file = readSmallFile(QFile::encodeName(path).constData(),
                                   static_cast<std::size_t>(std::max<qint64>(limit, 0)));
    if (file.status != SmallFile::Status::Read)
        return std::nullopt;
    return QByteArray::fromStdString(file.content);
}

// lstat looks at the link itself, so a dangling link counts as present, though exists() denies it.
// Other errors, such as a folder that may not be searched, also give false: absence is claimed
// only when it is certain.
bool isAbsent(const QString& path) {
    struct stat status {};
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
    return ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

bool isWritable(const QString& path) {
    return ::access(QFile::encodeName(path), W_OK) == 0;
}

// Missing parents are made first, with the same mode, from which mkdir takes the umask's bits:
// 0755 under umask 077 gives 0700.
bool createDirectory(const QString& path, unsigned mode) {
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !QFileInfo(parent).isDir() && !createDirectory(parent, mode))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), mode) == 0)
        return true;
    // Another process may have made the folder since the check above; that is success too, but a
    // file of that name is not.
    return errno == EEXIST && QFileInfo(path).isDir();
}

bool writeAtomicallyPrivate(const QString& path, const QByteArray& bytes) {
    return writeAtomically(path, bytes, 0600);
}

bool writeAtomically(const QString& path, const QByteArray& bytes, unsigned mode) {
    const QFileInfo target(path);
    // The temporary file shares the destination's folder because rename cannot cross file systems.
    // Readers then see the old content or the new, not a part of it.
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + u"/."_qs + target.fileName() + u".XXXXXX"_qs);
    // mkostemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // fchmod sets the mode exactly, as the umask does not apply to it; 0600 is what the file
    // already has.
    const bool written = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())) &&
                         (mode == 0600 || ::fchmod(fd, mode) == 0);
    // Closed even after a failed write, and checked because some file systems report a write error
    // only here.
    const bool closed = ::close(fd) == 0;
    // rename replaces a link standing at the path, not the file it points to; callers that want
    // the link kept resolve it first.
    if (!written || !closed || ::rename(pattern.constData(), QFile::encodeName(path)) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    return true;
}

// Gives the path itself when it is no link or does not exist, so a dangling link yields the place
// where its file would be created.
std::optional<QString> finalLinkTarget(const QString& path) {
    // As many links as the kernel itself follows before it gives up with ELOOP.
    constexpr int maximumLinks = 40;
    QString current = QFileInfo(path).absoluteFilePath();
    for (int followed = 0; followed <= maximumLinks; ++followed) {
        struct stat status {};
        if (::lstat(QFile::encodeName(current).constData(), &status) != 0 ||
            !S_ISLNK(status.st_mode))
            return current;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length =
            ::readlink(QFile::encodeName(current).constData(), target.data(), target.size());
        // A target that fills the whole buffer may have been cut short, so it is refused.
        if (length <= 0 || length >= target.size())
            return std::nullopt;
        target.truncate(length);
        // A relative target counts from the link's own folder: /home/u/.config/m pointing to
        // ../dots/m becomes /home/u/dots/m.
        current = QDir::cleanPath(
            QFileInfo(current).absoluteDir().absoluteFilePath(QFile::decodeName(target)));
    }
    return std::nullopt;
}

// The file itself may be missing, but its folder must exist, since writeAtomically creates none.
std::optional<QString> writeTarget(const QString& path) {
    const std::optional<QString> target = finalLinkTarget(path);
    if (!target || !QFileInfo(QFileInfo(*target).absolutePath()).isDir())
        return std::nullopt;
    return target;
}

std::optional<unsigned> permissions(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // The mask drops the file type: 0100644 becomes 0644.
    return static_cast<unsigned>(status.st_mode & 07777);
}

bool writeAtomicallyThroughLinks(const QString& path, const QByteArray& bytes,
                                 unsigned newFileMode) {
    const std::optional<QString> target = finalLinkTarget(path);
    if (!target)
        return false;
    // An existing file keeps its mode; newFileMode serves only when there is none to read.
    return writeAtomically(*target, bytes, permissions(*target).value_or(newFileMode));
}

QString canonicalPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The kernel checks and renames in one step, so a destination that appears at the last moment
// makes this fail rather than be overwritten.
bool moveWithoutReplacing(const QString& from, const QString& to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

namespace {

// Deeper than any bundle; bounds the descriptors a hostile tree can make the walk hold.
constexpr int deepestFolder = 128;

bool removeEntryAt(int folder, const char* name, int depth);

std::vector<std::string> entryNamesOf(int folder) {
    std::vector<std::string> names;
    // Opening "." anew gives the listing a descriptor of its own, which closedir closes, while the
    // caller's stays open. On failure the list is empty, and removing a folder that still has
    // content then fails.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!directory) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    return names;
}

// The folder's content first (named before any is removed, so that the listing is not changed
// under the reader), then the folder.
bool removeFolderAt(int parent, const char* name, int depth) {
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // Replaced by a link or a file since unlinkat saw a folder: that goes itself.
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
        return errno == ENOENT;
    }
    bool emptied = true;
    // The removal stands before && so that one failure does not stop the remaining entries from
    // being tried.
    for (const std::string& entry : entryNamesOf(folder))
        emptied = removeEntryAt(folder, entry.c_str(), depth + 1) && emptied;
    ::close(folder);
    return emptied && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// unlinkat without AT_REMOVEDIR takes a link or a file, never what a link points to; only a real
// folder answers EISDIR.
bool removeEntryAt(int folder, const char* name, int depth) {
    if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR || depth >= deepestFolder)
        return false;
    return removeFolderAt(folder, name, depth);
}

// Steps into the next folder of the way; a link that stands there is removed instead.
enum class Step { Entered, Removed, Absent, Failed };
// On Entered the old descriptor is closed and replaced; otherwise it is left as it was, so the
// caller has exactly one to close.
Step stepInto(int* folder, const QByteArray& name) {
    struct stat status {};
    if (::fstatat(*folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Step::Absent : Step::Failed;
    if (S_ISLNK(status.st_mode))
        return ::unlinkat(*folder, name.constData(), 0) == 0 || errno == ENOENT ? Step::Removed
                                                                                : Step::Failed;
    // Nothing can exist below a plain file, so what was asked for is absent.
    if (!S_ISDIR(status.st_mode))
        return Step::Absent;
    const int next =
        ::openat(*folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0)
        return errno == ENOENT ? Step::Absent : Step::Failed;
    ::close(*folder);
    *folder = next;
    return Step::Entered;
}

Removal removeLastAt(int folder, const QByteArray& name, Extent extent) {
    struct stat status {};
    // Asked first because removeEntryAt counts a missing entry as success, which would hide
    // Absent.
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::Absent : Removal::Failed;
    // Starting at the depth limit makes removeEntryAt refuse a folder, even an empty one, while
    // files and links still go.
    const int depth = extent == Extent::FileOrLink ? deepestFolder : 0;
    return removeEntryAt(folder, name.constData(), depth) ? Removal::Removed : Removal::Failed;
}

} // namespace

// With base /d and relative a/b/c, where b is a link, b is removed, the result is Removed and
// removedPath becomes /d/a/b. The early returns leave removedPath untouched.
Removal removeBelow(const QString& base, const QString& relative, QString* removedPath,
                    Extent extent) {
    // Names that could climb out of the base or stay in place are refused before anything is
    // opened; an empty relative path splits into one empty name and fails too.
    const QList<QByteArray> names = QFile::encodeName(relative).split('/');
    if (std::any_of(names.begin(), names.end(), [](const QByteArray& name) {
            return name.isEmpty() || name == "." || name == "..";
        }))
        return Removal::Failed;
    // The base may itself be reached through links; only what lies below it is not followed.
    int folder = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT || errno == ENOTDIR ? Removal::Absent : Removal::Failed;
    QString reached = base;
    Removal outcome = Removal::Absent;
    for (qsizetype index = 0; index < names.size(); ++index) {
        reached += u'/' + QFile::decodeName(names.at(index));
        if (index == names.size() - 1) {
            outcome = removeLastAt(folder, names.at(index), extent);
            break;
        }
        const Step step = stepInto(&folder, names.at(index));
        if (step == Step::Entered)
            continue;
        outcome = step == Step::Removed  ? Removal::Removed
                  : step == Step::Absent ? Removal::Absent
                                         : Removal::Failed;
        break;
    }
    ::close(folder);
    if (removedPath)
        *removedPath = reached;
    return outcome;
}

Removal removeWithoutFollowing(const QString& path) {
    const QFileInfo info(path);
    return removeBelow(info.absolutePath(), info.fileName(), nullptr);
}

bool removeRecursively(const QString& path) {
    // A path that was already absent counts as success.
    return removeWithoutFollowing(path) != Removal::Failed;
}

} // namespace platform::files
