/*
 * Opens a lock file and tries for an exclusive lock without waiting, keeping a lock held elsewhere
 * apart from other errors.
 */
#include "platform/instance_lock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::instance_lock {

int openLockFile(const QString& path) {
    // O_CLOEXEC matters because an executed program that inherited the descriptor would keep the
    // lock held.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                  0600);
}

Attempt tryLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Attempt::Locked;
    const int error = errno;
    return error == EWOULDBLOCK || error == EAGAIN ? Attempt::HeldElsewhere : Attempt::Failed;
}

void closeDescriptor(int fd) {
    ::close(fd);
}

} // namespace platform::instance_lock
