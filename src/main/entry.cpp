// The bundle's executable. It answers the permission probe, which the running launcher starts
// every two seconds, as a static program that loads no library at all; every other mode becomes
// the application executable beside it (same process, same arguments). Each probe costs about
// what starting an empty static program costs.

#include "main/usage.h"
#include "platform/app_exec.h"
#include "platform/link_channel.h"
#include "platform/permissions.h"
#include "platform/secret_memory.h"

int main(int argc, char** argv) {
    if (platform::permissions::isProbeCommandLine(argc, argv))
        return platform::permissions::answerProbe();
    if (usage::isUsageCommandLine(argc, argv))
        return usage::answerUsage(argc, argv);
    // The links this process reads may carry a pairing secret; the application executable closes
    // itself again first thing.
    platform::secret_memory::protectProcess();
    // Before anything else: the links' text leaves the command line at once. A launch that
    // carries links returns to whoever opened them at once (an opener that waits for its handler
    // would otherwise show the link in its own command line for the launcher's whole life); the
    // links go on, in the sealed memory file, with a detached process that hands them to the
    // running launcher or becomes it.
    if (platform::link_channel::sendLinks(argc, argv))
        platform::continueDetached();
    return platform::execApplication(argv);
}
