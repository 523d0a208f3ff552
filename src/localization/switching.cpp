// Switching the display language while the launcher runs: from the picker, on activation, and
// from a link's "lang" item.

#include "base/url.h"
#include "launcher/connect_app.h"
#include "localization/locale.h"
#include "platform/defaults.h"

void ConnectApp::chooseDisplayLanguage(const QString& value) {
    if (!previewOnly) {
        if (value == u"system")
            platform::defaults::remove(KCDisplayLanguagePreference);
        else
            platform::defaults::setValue(KCDisplayLanguagePreference, value);
    }
    KCConfigureLocale(value);
    relocalizeWindow();
}

void ConnectApp::reloadDisplayLanguage() {
    if (previewOnly)
        return;
    const QString before = KCResolvedLanguage;
    KCConfigureLocale(std::nullopt);
    if (KCResolvedLanguage != before)
        relocalizeWindow();
}

bool ConnectApp::acceptDisplayLanguageFromURL(const QString& link) {
    if (previewOnly)
        return false;
    const auto lang = base::url::firstQueryValue(link, u"lang"_qs);
    if (!lang || !lang->has_value())
        return false;
    const std::optional<QString> code = KCNormalizeLocale(**lang);
    if (!code)
        return false;
    platform::defaults::setValue(KCDisplayLanguagePreference, *code);
    KCConfigureLocale(*code);
    relocalizeWindow();
    return true;
}
