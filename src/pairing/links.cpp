// Links of the launcher's own scheme, and the way back to the setup website.

#include "build_settings.h"
#include "launcher/connect_app.h"
#include "localization/locale.h"
#include "platform/url.h"
#include "platform/workspace.h"

namespace {

const QString linkScheme = u"kestrova-connect"_qs;

void requestNamedSteps(ConnectApp& app, const QString& link) {
    for (const platform::url::QueryItem& item : platform::url::queryItems(link)) {
        if (item.name != u"step" || !item.value)
            continue;
        if (*item.value == u"screen")
            app.requestScreen();
        else if (*item.value == u"control")
            app.requestInput();
    }
}

} // namespace

void ConnectApp::applicationOpenURLs(const QStringList& links) {
    for (const QString& link : links) {
        if (platform::url::scheme(link) != linkScheme)
            continue;
        const std::optional<QString> host = platform::url::host(link);
        if (host != u"pair"_qs && host != u"permissions"_qs)
            continue;
        acceptDisplayLanguageFromURL(link);
        if (host == u"permissions"_qs) {
            openPermissionsLink(link);
        } else if (!window) {
            pendingPairURL = link;
        } else {
            pairURL(link);
        }
    }
}

// A link that arrives with the launch waits until the launch has built the window.
void ConnectApp::openPermissionsLink(const QString& link) {
    if (!window) {
        pendingPermissionLinks.append(link);
        return;
    }
    showWindow();
    requestNamedSteps(*this, link);
}

void ConnectApp::openWebsite() {
    if (previewOnly)
        return;
    const QUrl link =
        platform::url::withQuery(QUrl(QString::fromUtf8(build_settings::setupWebsiteURL)),
                                 {{u"setup"_qs, QString::fromLatin1(build_settings::systemTexts)},
                                  {u"lang"_qs, KCResolvedLanguage}});
    platform::workspace::shared().openURL(link.toString(QUrl::FullyEncoded));
}
