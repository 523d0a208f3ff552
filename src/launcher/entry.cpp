// The bundle's executable. It answers the permission probe, which the running launcher starts
// every two seconds, as a static program that loads no library at all; every other mode becomes
// the application executable beside it (same process, same arguments). Each probe costs about
// what starting an empty static program costs.

#include "platform/app_exec.h"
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
    return platform::execApplication(argv);
}
