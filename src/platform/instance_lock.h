#pragma once
// The advisory lock that keeps one installed launcher per user.

#include <QString>
#include <optional>

namespace platform::instance_lock {

enum class Attempt { Locked, HeldElsewhere, Failed };

// open(O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); -1 on failure, and then the system's
// reason in `failure` when one is given ("Is a directory").
int openLockFile(const QString& path, QString* failure = nullptr);
// The same without O_CREAT, for a lock that only matters when someone made it; -1 when there is
// none (or a symbolic link stands there, which no launcher can have locked).
int openExistingLockFile(const QString& path);
// flock(LOCK_EX | LOCK_NB). On anything but Locked the caller closes the descriptor; on Failed
// the system's reason goes into `failure` when one is given.
Attempt tryLock(int fd, QString* failure = nullptr);
void closeDescriptor(int fd);

} // namespace platform::instance_lock

namespace platform::instance_lock {

// The process that holds an exclusive lock on the file at the path, as the system reports it;
// none when nobody does or it cannot be told. The file is the one the lock's owner
// opens, with O_NOFOLLOW: a symbolic link at the path leads to no holder; nor does a process
// that took the lock but no longer has the file open.
std::optional<qint64> holderOf(const QString& path);
// The same for the file an open descriptor refers to.
std::optional<qint64> holderOfDescriptor(int fd);

} // namespace platform::instance_lock
