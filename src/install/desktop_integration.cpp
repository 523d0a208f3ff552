// An installed launcher belongs to the desktop: its menu entry, which also opens the links of its
// scheme, and its icons are put in place (or put right) whenever it runs from its installed place.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/bundle.h"
#include "platform/desktop.h"
#include "platform/link_channel.h"

platform::desktop::Integration desktopIntegration() {
    const platform::Bundle& bundle = platform::Bundle::main();
    return {receiverBundleIdentifier(),
            u"Kestrova Connect"_qs,
            u"Link this computer to your Kestrova account and keep its receiver running"_qs,
            bundle.executablePath,
            bundle.resourcesPath + u"/Icons"_qs,
            QString::fromLatin1(platform::link_channel::linkScheme)};
}

void ConnectApp::integrateWithDesktop() {
    if (previewOnly || !isInstalled())
        return;
    // The package ships the system entry, activation file, icons and handler; per-user ones of the
    // same id, left by an earlier copy in Applications, would hide them and outlive the package.
    if (isPackagedLocation(platform::Bundle::main().bundlePath)) {
        platform::desktop::removeUserLeftovers(desktopIntegration());
        return;
    }
    platform::desktop::integrate(desktopIntegration());
}
