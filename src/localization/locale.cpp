/*
 * Decides which language the interface uses and makes its catalog active. A request, the stored
 * setting or the system's preferred languages are reduced to a code from one table of supported
 * languages. KCConfigureLocale then loads that code's catalog and, unless it is complete,
 * activates the built-in English instead. The outcome sits in three globals that KCText and
 * KCIsRTL read, so a language change takes effect only through KCConfigureLocale.
 */
#include "localization/locale.h"

#include "localization/catalog.h"
#include "platform/defaults.h"
#include "platform/languages.h"

#include <QHash>

// Names the language really shown, which is "en" after a fallback, whatever was requested. Empty
// until the first KCConfigureLocale.
QString KCResolvedLanguage;
QJsonObject KCActiveCatalog;
// Set when the request gave no supported code or its catalog was incomplete. A system without a
// supported preferred language resolves to "en" normally and does not set it by itself.
bool KCLocaleFallback = false;

namespace {

struct Language {
    const char* code;
    QString name;
};

// A code must match both its catalog file name and what KCNormalizeLocale produces, which is a
// lower-case primary subtag except for the two Chinese codes. A new right-to-left language also
// has to be added to KCIsRTL.
const std::vector<Language>& languages() {
    static const std::vector<Language> table = {
        {"en", u"English"_qs},
        {"de", u"Deutsch"_qs},
        {"ar", u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"_qs},
        {"fr", u"Fran\u00E7ais"_qs},
        {"es", u"Espa\u00F1ol"_qs},
        {"pt", u"Portugu\u00EAs"_qs},
        {"it", u"Italiano"_qs},
        {"nl", u"Nederlands"_qs},
        {"sv", u"Svenska"_qs},
        {"da", u"Dansk"_qs},
        {"no", u"Norsk"_qs},
        {"fi", u"Suomi"_qs},
        {"pl", u"Polski"_qs},
        {"cs", u"\u010Ce\u0161tina"_qs},
        {"ro", u"Rom\u00E2n\u0103"_qs},
        {"el", u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC"_qs},
        {"tr", u"T\u00FCrk\u00E7e"_qs},
        {"ru", u"\u0420\u0443\u0441\u0441\u043A\u0438\u0439"_qs},
        {"uk", u"\u0423\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430"_qs},
        {"he", u"\u05E2\u05D1\u05E8\u05D9\u05EA"_qs},
        {"fa", u"\u0641\u0627\u0631\u0633\u06CC"_qs},
        {"ur", u"\u0627\u0631\u062F\u0648"_qs},
        {"hi", u"\u0939\u093F\u0928\u094D\u0926\u0940"_qs},
        {"bn", u"\u09AC\u09BE\u0982\u09B2\u09BE"_qs},
        {"zh-Hans", u"\u7B80\u4F53\u4E2D\u6587"_qs},
        {"zh-Hant", u"\u7E41\u9AD4\u4E2D\u6587"_qs},
        {"ja", u"\u65E5\u672C\u8A9E"_qs},
        {"ko", u"\uD55C\uAD6D\uC5B4"_qs},
        {"id", u"Bahasa Indonesia"_qs},
        {"ms", u"Bahasa Melayu"_qs},
        {"vi", u"Ti\u1EBFng Vi\u1EC7t"_qs},
        {"th", u"\u0E44\u0E17\u0E22"_qs},
    };
    return table;
}

// Expects lower-case subtags. An explicit script outranks the region: "zh-hans-hk" gives zh-Hans,
// while "zh-hk" gives zh-Hant. With neither a script nor a listed region, as in "zh" or "zh-sg",
// the result is zh-Hans.
std::optional<QString> chineseCode(const QStringList& subtags) {
    if (subtags.contains(u"hant"))
        return u"zh-Hant"_qs;
    if (subtags.contains(u"hans"))
        return u"zh-Hans"_qs;
    for (const char* region : {"tw", "hk", "mo"}) {
        if (subtags.contains(QLatin1String(region)))
            return u"zh-Hant"_qs;
    }
    return u"zh-Hans"_qs;
}

// Maps language codes that have no catalog of their own to the one that serves them, such as "nb"
// to "no" and the older "iw" to "he". Other codes pass through unchanged.
QString withoutAlias(const QString& language) {
    static const QHash<QString, QString> aliases = {
        {u"ars"_qs, u"ar"_qs}, {u"nb"_qs, u"no"_qs}, {u"nn"_qs, u"no"_qs},
        {u"iw"_qs, u"he"_qs},  {u"in"_qs, u"id"_qs},
    };
    return aliases.value(language, language);
}

} // namespace

const QStringList& KCSupportedLocales() {
    static const QStringList codes = [] {
        QStringList list;
        for (const Language& language : languages())
            list.append(QString::fromLatin1(language.code));
        return list;
    }();
    return codes;
}

// Matches the exact code, including case, and returns an unknown one as it is, so the caller still
// has something to display.
QString KCLanguageName(const QString& code) {
    for (const Language& language : languages()) {
        if (code == QLatin1String(language.code))
            return language.name;
    }
    return code;
}

// Anything but a non-empty string counts as following the system. The stored text is not checked
// against the supported languages here; KCConfigureLocale does that.
QString KCDisplaySetting() {
    const QVariant stored = platform::defaults::value(KCDisplayLanguagePreference);
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty())
        return u"system"_qs;
    return stored.toString();
}

// Tests the type first because toString() would also convert numbers and other types to text.
std::optional<QString> KCNormalizeLocale(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return KCNormalizeLocale(value.toString());
}

// Accepts tags in several spellings: "pt_BR" becomes "pt-br" and gives "pt"; "de_DE@euro" loses
// its modifier and gives "de". Blank text leaves one empty subtag, which is not supported, so the
// result is none.
std::optional<QString> KCNormalizeLocale(const QString& value) {
    if (value.isEmpty())
        return std::nullopt;
    QString text = value.trimmed().replace(u'_', u'-').toLower();
    text = text.left(text.indexOf(u'@') < 0 ? text.size() : text.indexOf(u'@'));
    const QStringList subtags = text.split(u'-');
    const QString language = subtags.first();
    // Handled before the table lookup, because the table has no plain "zh" and the choice needs
    // the remaining subtags.
    if (language == u"zh")
        return chineseCode(subtags);
    const QString code = withoutAlias(language);
    if (KCSupportedLocales().contains(code))
        return code;
    return std::nullopt;
}

// The user's order decides: with "cy-GB" before "fr-CA", the first is unsupported and the result
// is "fr".
QString KCSystemLanguage() {
    for (const QString& entry : platform::languages::preferred()) {
        if (auto code = KCNormalizeLocale(entry))
            return *code;
    }
    return u"en"_qs;
}

// Without a request the stored setting applies. Requesting "xx" yields no candidate, so "en" is
// loaded and the fallback flag is set even if its file is complete. Requesting "de" with one key
// missing activates the whole English catalog; languages are never mixed.
void KCConfigureLocale(const std::optional<QString>& request) {
    const QString requested = request.value_or(KCDisplaySetting());
    std::optional<QString> candidate =
        requested == u"system" ? std::optional(KCSystemLanguage()) : KCNormalizeLocale(requested);
    bool fallback = !candidate;
    const QString code = candidate.value_or(u"en"_qs);
    // One reading serves both the report and the activation, so a file that changes in between
    // can never be activated unchecked.
    const std::optional<QJsonObject> catalog = KCRawCatalog(code);
    if (KCCatalogReportOf(code, catalog).value(u"complete").toInt() != 0) {
        // A complete report requires a file, so the optional holds a value here.
        KCActiveCatalog = *catalog;
        KCResolvedLanguage = code;
    } else {
        KCActiveCatalog = KCEnglishCatalog();
        KCResolvedLanguage = u"en"_qs;
        fallback = true;
    }
    KCLocaleFallback = fallback;
}

// Follows the language shown, not the one requested: an Arabic request that fell back to English
// is laid out left to right. It does not configure the locale itself, so that must have happened
// before.
bool KCIsRTL() {
    return KCResolvedLanguage == u"ar" || KCResolvedLanguage == u"he" ||
           KCResolvedLanguage == u"fa" || KCResolvedLanguage == u"ur";
}
