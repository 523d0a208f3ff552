/*
 * Finds the folder of the running executable and replaces the process with the application
 * executable there.
 */
#include "platform/app_exec.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace platform {

int execApplication(char** argv) {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string application = ".";
    if (length > 0) {
        application.assign(path, static_cast<size_t>(length));
        application.erase(application.rfind('/'));
    }
    application += '/';
    application += applicationExecutableName;
    ::execv(application.c_str(), argv);
    // Reached only after a failed execv.
    std::fprintf(stderr, "kestrova-connect: cannot start %s: %s\n", application.c_str(),
                 std::strerror(errno));
    return 1;
}

} // namespace platform
