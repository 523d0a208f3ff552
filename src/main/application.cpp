#include "main/application.h"

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "localization/locale.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/signals.h"

namespace {

// Besides the four states of the window, two help lines of a Wayland desktop: a portal without
// remote control, and a portal dialog that was refused.
const QStringList previewStates = {u"ready"_qs,   u"waiting"_qs,    u"unpaired"_qs,
                                   u"install"_qs, u"no-control"_qs, u"refused"_qs};

QString previewStateFrom(const CommandLine& commandLine) {
    const auto state = commandLine.valueAfter(u"--preview-state"_qs);
    return state && previewStates.contains(*state) ? *state : u"ready"_qs;
}

} // namespace

int runApplication(int argc, char** argv, const CommandLine& commandLine) {
    const std::optional<QString> previewLanguage = commandLine.valueAfter(u"--preview-language"_qs);
    const bool preview = previewLanguage.has_value();
    if (preview)
        KCConfigureLocale(previewLanguage);
    const int claim = preview ? 1 : claimNativeInstance();
    if (claim == 0)
        return 0;
    if (claim < 0) {
        platform::logLine(u"Connect could not acquire its native instance lock"_qs);
        return 1;
    }
    // Starting the toolkit takes a while; a SIGTERM meanwhile must still end in the orderly
    // shutdown, which then also ends the receiver.
    if (!preview)
        platform::captureTerminationSignal();
    platform::setInitialActivationPolicy(platform::ActivationPolicy::Accessory);
    platform::Application application(argc, argv);
    auto controller = std::make_unique<ConnectApp>();
    controller->previewOnly = preview;
    controller->previewState = preview ? previewStateFrom(commandLine) : u"ready"_qs;
    application.setDelegate(controller.get());
    application.run(commandLine.links());
    application.setDelegate(nullptr);
    controller.reset();
    return 0;
}
