// The application executable. It answers the permission probe itself, before anything else, just
// as the bundle's executable does: whichever of the two a bundle names, a probe never becomes a
// launcher (which would start probes of its own).

#include "main/modes.h"
#include "main/usage.h"
#include "platform/descriptors.h"
#include "platform/link_channel.h"
#include "platform/permissions.h"
#include "platform/secret_memory.h"

int main(int argc, char** argv) {
    if (platform::permissions::isProbeCommandLine(argc, argv))
        return platform::permissions::answerProbe();
    if (usage::isUsageCommandLine(argc, argv))
        return usage::answerUsage(argc, argv);
    // The child that asks for a consent dialog holds no secret, and the desktop's consent service
    // must be able to inspect it.
    if (platform::permissions::isConsentRequestCommandLine(argc, argv))
        return platform::permissions::answerConsentRequest(argc, argv);
    // Before any link is read: a pairing link can arrive with the launch or at any time after.
    platform::secret_memory::protectProcess();
    platform::descriptors::closeInheritedOnExec();
    platform::descriptors::ignoreBrokenPipes();
    const std::vector<std::string> arguments = platform::link_channel::receiveArguments(argc, argv);
    return KCMain(arguments, argc, argv);
}
