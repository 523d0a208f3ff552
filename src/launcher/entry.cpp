// The executable itself. It answers the permission probe, which the running launcher starts every
// two seconds, with nothing but the C library; every other mode loads the application library
// from the bundle and hands it the command line. Keeping Qt out of this file keeps each probe a
// fraction of a millisecond instead of several.

#include "platform/app_loader.h"
#include "platform/permissions.h"

#include <cstring>
#include <unistd.h>

namespace {

bool isProbe(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--permission-probe") == 0;
}

int answerProbe() {
    const std::string line = platform::permissions::probePayload();
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (count <= 0)
            break;
        written += static_cast<size_t>(count);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (isProbe(argc, argv))
        return answerProbe();
    return platform::runApplicationLibrary(argc, argv);
}
