#include "platform/app_exec.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// The status of the process, once it has ended; -1 when it cannot be told.
int exitStatusOf(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void leadToNullDevice(int fd) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, fd);
    ::close(null);
}

bool isPipe(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

} // namespace

int execApplication(char** argv) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string application = ".";
    if (length > 0) {
        application.assign(path, static_cast<size_t>(length));
        application.erase(application.rfind('/'));
    }
    application += '/';
    application += applicationExecutableName;
    ::execv(application.c_str(), argv);
    std::fprintf(stderr, "kestrova-connect: cannot start %s: %s\n", application.c_str(),
                 std::strerror(errno));
    return 1;
}

void continueDetached() {
    const pid_t intermediate = ::fork();
    if (intermediate < 0)
        return;
    if (intermediate > 0) {
        // The intermediate process ends as soon as the detached one exists; when it could not
        // make one, this process carries on itself.
        if (exitStatusOf(intermediate) == 0)
            ::_exit(0);
        return;
    }
    // A session of its own: no terminal's hangup, no caller's process group reaches it.
    ::setsid();
    const pid_t detached = ::fork();
    if (detached != 0)
        ::_exit(detached > 0 ? 0 : 1);
    leadToNullDevice(STDIN_FILENO);
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (isPipe(fd))
            leadToNullDevice(fd);
    }
}

} // namespace platform
