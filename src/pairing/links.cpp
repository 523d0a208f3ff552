// Links of the launcher's own scheme, and the way back to the setup website.

#include "base/secret_text.h"
#include "base/url.h"
#include "build_settings.h"
#include "launcher/connect_app.h"
#include "localization/locale.h"
#include "platform/link_channel.h"
#include "platform/log.h"
#include "platform/workspace.h"

namespace {

const QString linkScheme = QString::fromLatin1(platform::link_channel::linkScheme);
// One delivery is handled up to this many links and this much text; the desktop never hands over
// more at once, and a flood must not hold the main thread.
constexpr qsizetype linksPerDelivery = 64;
constexpr qsizetype textPerDelivery = 64 * 1024;

void requestNamedSteps(ConnectApp& app, const QString& link) {
    for (const base::url::QueryItem& item : base::url::queryItems(link)) {
        if (item.name != u"step" || !item.value)
            continue;
        if (*item.value == u"screen")
            app.requestScreen();
        else if (*item.value == u"control")
            app.requestInput();
    }
}

// The host of a link the launcher handles, or none.
std::optional<QString> ownHost(const QString& link) {
    if (base::url::scheme(link) != linkScheme)
        return std::nullopt;
    std::optional<QString> host = base::url::host(link);
    if (host != u"pair"_qs && host != u"permissions"_qs)
        return std::nullopt;
    return host;
}

// How many of the delivered links, from the first, fit into the bounds of one delivery.
qsizetype handledCount(const QStringList& links) {
    qsizetype count = 0;
    qsizetype text = 0;
    while (count < links.size() && count < linksPerDelivery) {
        text += links.at(count).size();
        if (text > textPerDelivery)
            break;
        ++count;
    }
    return count;
}

} // namespace

void ConnectApp::applicationOpenURLs(const QStringList& delivered) {
    const qsizetype handled = handledCount(delivered);
    if (handled < delivered.size())
        platform::logLine(QStringLiteral("%1 links delivered at once: the first %2 are handled, "
                                         "the rest dropped")
                              .arg(delivered.size())
                              .arg(handled));
    const QStringList links = delivered.first(handled);
    // The language of a burst is stored once, from the last of its links that names one, and
    // before a pairing link's text is overwritten.
    for (auto link = links.crbegin(); link != links.crend(); ++link) {
        if (ownHost(*link) && acceptDisplayLanguageFromURL(*link))
            break;
    }
    for (const QString& link : links) {
        const std::optional<QString> host = ownHost(link);
        if (!host)
            continue;
        if (host == u"permissions"_qs) {
            openPermissionsLink(link);
        } else if (!launched()) {
            if (pendingPairURL)
                base::secret_text::wipe(*pendingPairURL);
            pendingPairURL = link;
        } else {
            pairURL(link);
        }
    }
}

// A link that arrives with the launch waits until the launch has decided about the window.
void ConnectApp::openPermissionsLink(const QString& link) {
    if (!launched()) {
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
        base::url::withQuery(QUrl(QString::fromUtf8(build_settings::setupWebsiteURL)),
                             {{u"setup"_qs, QString::fromLatin1(build_settings::systemTexts)},
                              {u"lang"_qs, KCResolvedLanguage}});
    platform::workspace::shared().openURL(link.toString(QUrl::FullyEncoded));
}
