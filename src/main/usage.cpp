/*
 * Recognizes a request for the help text or the version and answers it on standard output. Both
 * executables call isUsageCommandLine first and answerUsage only when it returned true. Only C
 * strings and stdio are used, so the answer needs neither the toolkit nor a parsed CommandLine.
 */
#include "main/usage.h"

#include "build_settings.h"

#include <cstdio>
#include <cstring>

namespace usage {
namespace {

// Looks at argv[1] alone and compares it whole: "--help" after a link is not a usage request, and
// neither is "--help=x". The argc test comes first because argv[1] is a null pointer when there
// are no arguments, which strcmp must not be given.
bool firstArgumentIs(int argc, char** argv, const char* flag) {
    return argc > 1 && std::strcmp(argv[1], flag) == 0;
}

bool asksForVersion(int argc, char** argv) {
    return firstArgumentIs(argc, argv, "--version");
}

bool asksForHelp(int argc, char** argv) {
    return firstArgumentIs(argc, argv, "--help") || firstArgumentIs(argc, argv, "-h");
}

constexpr const char* usageText =
    "Usage: kestrova-connect [LINK] [OPTION...]\n"
    "Sets up this computer for Kestrova Remote MCP and keeps its receiver running.\n"
    "\n"
    "  kestrova-connect:LINK          open a link of the launcher's own scheme\n"
    "  --permissions                  show the setup window even when set up\n"
    "  --request-screen               ask for screen sharing at start\n"
    "  --request-control              ask for control at start\n"
    "  --preview-language L           show the window in language L, touching nothing\n"
    "  --preview-state S              with a preview: ready, waiting, unpaired, install,\n"
    "                                 no-control or refused\n"
    "  --uninstall [--forget-device]  remove the installed application (and the device link)\n"
    "  --self-check                   facts about the bundle, as JSON\n"
    "  --localization-check           one report per catalog, as JSON\n"
    "  --localization-snapshot [L]    the texts of one language, as JSON\n"
    "  --locale-directory DIR         catalogs for the two localization modes\n"
    "  --permission-probe             the two permission answers, as JSON\n"
    "  --dbus-activated               started by the session bus: the call that follows decides\n"
    "  --help, --version              this text, or the version\n";

} // namespace

bool isUsageCommandLine(int argc, char** argv) {
    return asksForHelp(argc, argv) || asksForVersion(argc, argv);
}

// Anything that is not a version request gets the help text, so the caller has to ask
// isUsageCommandLine beforehand.
int answerUsage(int argc, char** argv) {
    if (asksForVersion(argc, argv))
        std::printf("Kestrova Connect %s\n", build_settings::applicationVersion);
    else
        std::fputs(usageText, stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace usage
