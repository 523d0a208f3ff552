/*
 * Builds the probe's one-line JSON answer and recognises the command line that asks for it.
 */
#include "platform/permissions.h"

#include <cstring>

namespace platform::permissions {

std::string probePayload() {
    const Answers answers = readAnswers();
    std::string line = "{\"screen_recording\":";
    line += answers.screenCapture ? "true" : "false";
    line += ",\"accessibility\":";
    // A number here, so minijson::parse lists this member without a value.
    line += answers.accessibility ? "1" : "0";
    line += "}\n";
    return line;
}

bool isProbeCommandLine(int argc, char** argv) {
    // argv[1] is null when no argument was given, so argc is tested first.
    return argc > 1 && std::strcmp(argv[1], "--permission-probe") == 0;
}

} // namespace platform::permissions
