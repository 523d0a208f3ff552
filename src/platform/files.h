#pragma once
// File-system operations whose modes and flags matter to the launcher.

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::files {

bool exists(const QString& path);
// The content of a small regular file, read without blocking on something that is no regular file
// (a FIFO that nobody writes would hold the launcher); none when it is absent or unusable.
std::optional<QByteArray> readSmall(const QString& path, qint64 limit = 1024 * 1024);
// Absent: nothing stands at the path (not even a dangling symbolic link); otherwise whatever is
// there, usable or not.
bool isAbsent(const QString& path);
// Something other than a regular file stands at the path (a FIFO, a device, a folder).
bool isPresentButNotRegular(const QString& path);
bool isExecutableFile(const QString& path);
bool isWritable(const QString& path);
// Creates the directory with its missing parents; a new one gets the given POSIX mode. An
// existing directory is left as it is and counts as success.
bool createDirectory(const QString& path, unsigned mode);
// Replaces the file atomically: the bytes go into a temporary file in the same directory that is
// created with mode 0600, never readable by others, and then renamed over the old file.
bool writeAtomicallyPrivate(const QString& path, const QByteArray& bytes);
// The same, for a file that others may read: it gets the given mode before it takes the name.
bool writeAtomically(const QString& path, const QByteArray& bytes, unsigned mode);
// The path that a chain of symbolic links at the path ends in, whether anything stands there or
// not; the path itself when it is no link. None when the chain is too long or a link cannot be
// read.
std::optional<QString> finalLinkTarget(const QString& path);
// Replaces the file at the path atomically, or the file its symbolic links lead to, so that the
// links stay as they are: the new content keeps the replaced file's mode, and a new file gets
// `newFileMode`. Nothing is written where the chain cannot be followed.
bool writeAtomicallyThroughLinks(const QString& path, const QByteArray& bytes,
                                 unsigned newFileMode);
// Where writing the path lands: the path itself, or the file its chain of symbolic links ends at
// (which need not exist yet, for a dangling link). None when the chain loops or is too long, or
// when the folder that would hold the file is missing.
std::optional<QString> writeTarget(const QString& path);
// The permission bits of the file at the path, following links; none when nothing is there.
std::optional<unsigned> permissions(const QString& path);
// Canonical form of the path (links and ".." resolved); the path as given when it does not exist.
QString canonicalPath(const QString& path);
// Moves a file or bundle; fails when the destination exists.
bool moveWithoutReplacing(const QString& from, const QString& to);

enum class Removal { Removed, Absent, Failed };
// Takes away what stands at the path without following a symbolic link at or below it: a link
// goes itself and its target stays untouched, and a folder is emptied through descriptors opened
// with O_NOFOLLOW. The folders above the path are followed, as the user laid them out. Whatever
// vanishes meanwhile (another remover was quicker) counts as removed.
Removal removeWithoutFollowing(const QString& path);
// The same for a path below a folder of the user's (followed): the folders between are ours and
// are not followed either. A symbolic link met on the way goes itself, and its path, not the
// one asked for, is what was removed. With FileOrLink a folder at the path is not ours and
// stays (Failed).
enum class Extent { Tree, FileOrLink };
Removal removeBelow(const QString& base, const QString& relative, QString* removedPath,
                    Extent extent = Extent::Tree);
// The same, true unless something stays.
bool removeRecursively(const QString& path);

} // namespace platform::files
