/*
 * Marks descriptors from 3 up close-on-exec, so they stay usable here but do not reach a program
 * this process executes, and makes a write to a broken pipe fail with EPIPE instead of killing the
 * process. One range call does the marking; when it fails, the descriptors are marked one by one.
 */
#include "platform/descriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::descriptors {
namespace {

constexpr unsigned firstInherited = 3;

void markCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Kernels before 5.11 have no CLOSE_RANGE_CLOEXEC: every open descriptor is listed instead.
void markEachListed() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // The listing's own descriptor is skipped because closedir ends it.
        if (end == entry->d_name || *end != '\0' || fd < firstInherited || fd == own)
            continue;
        markCloseOnExec(static_cast<int>(fd));
    }
    ::closedir(folder);
}

} // namespace

void closeInheritedOnExec() {
    if (::syscall(SYS_close_range, firstInherited, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    markEachListed();
}

void ignoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform::descriptors
