// Asking the system for the two permissions on the user's behalf, and the running instance's
// side of the show-setup hand-off.

#include "launcher/connect_app.h"
#include "platform/permissions.h"

namespace {

// Requests come only from an installed copy, never in preview; they bring the window forward.
// Returns whether the request may go on.
bool beginRequest(ConnectApp& app) {
    if (app.previewOnly)
        return false;
    if (!app.isInstalled()) {
        app.renderStatus();
        return false;
    }
    // A new press asks again: what the last dialog said no longer stands.
    if (!app.requestOutcomeKey.isEmpty()) {
        app.requestOutcomeKey.clear();
        app.renderStatus();
    }
    app.showWindow();
    return true;
}

QString helpKeyOf(platform::permissions::RequestOutcome outcome) {
    using platform::permissions::RequestOutcome;
    switch (outcome) {
    case RequestOutcome::Cancelled:
        return u"permission.dialog_cancelled_help"_qs;
    case RequestOutcome::Refused:
        return u"permission.dialog_refused_help"_qs;
    case RequestOutcome::Answered:
        break;
    }
    return QString();
}

} // namespace

// A consent dialog answered later is shown at once, not at the next tick; one that was cancelled
// or refused is explained until the user asks again or the permissions change.
std::function<void(platform::permissions::RequestOutcome)> ConnectApp::answeredHandler() {
    WeakConnectApp weakSelf(this);
    return [weakSelf](platform::permissions::RequestOutcome outcome) {
        if (!weakSelf)
            return;
        weakSelf->requestOutcomeKey = helpKeyOf(outcome);
        weakSelf->renderStatus();
        weakSelf->refresh();
    };
}

void ConnectApp::requestScreen() {
    if (!beginRequest(*this))
        return;
    auto& services = platform::permissions::services();
    if (!services.preflightScreenCapture())
        services.requestScreenCapture(dialogParent(), answeredHandler());
    refresh();
    if (!services.preflightScreenCapture())
        services.openScreenCapturePane();
}

void ConnectApp::requestInput() {
    if (!beginRequest(*this))
        return;
    auto& services = platform::permissions::services();
    services.promptForAccessibility(dialogParent(), answeredHandler());
    services.openAccessibilityPane();
    refresh();
}

void ConnectApp::handleSetupNotification(const platform::broadcast::UserInfo& userInfo) {
    showWindow();
    const QString step = userInfo.value(u"step"_qs);
    if (step == u"screen")
        requestScreen();
    else if (step == u"control")
        requestInput();
}
