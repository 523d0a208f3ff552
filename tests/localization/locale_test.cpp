// Normalization, the system language, activation and direction.

#include "localization/catalog.h"
#include "localization/locale.h"
#include "support/temp_home.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The input is a QVariant because normalization also has to cope with values that are not strings,
// such as the number 5 or no value at all. An empty expectation means the identifier is not
// recognized.
struct NormalizeCase {
    QVariant input;
    std::optional<QString> expected;
};

TEST(NormalizeLocale, TableOfIdentifiers) {
    // Case, surrounding white space, "_" for "-" and anything from "@" on do not matter. For
    // Chinese a script decides before the region: "zh-Hans-HK" gives zh-Hans although "zh-HK"
    // gives zh-Hant, and without either the result is zh-Hans. Older or narrower codes map to a
    // supported one, as "iw" to "he" and "nn-NO" to "no". "system" is a setting and no language,
    // so it gives nothing.
    const QList<NormalizeCase> cases = {
        {u"EN_us"_qs, u"en"_qs},
        {u"  de \n"_qs, u"de"_qs},
        {u"de@calendar=gregorian"_qs, u"de"_qs},
        {u"pt-BR"_qs, u"pt"_qs},
        {u"en_GB"_qs, u"en"_qs},
        {u"nb"_qs, u"no"_qs},
        {u"nn-NO"_qs, u"no"_qs},
        {u"iw"_qs, u"he"_qs},
        {u"in"_qs, u"id"_qs},
        {u"ars"_qs, u"ar"_qs},
        {u"zh"_qs, u"zh-Hans"_qs},
        {u"zh_TW"_qs, u"zh-Hant"_qs},
        {u"zh-HK"_qs, u"zh-Hant"_qs},
        {u"zh-MO"_qs, u"zh-Hant"_qs},
        {u"ZH-HANT"_qs, u"zh-Hant"_qs},
        {u"zh-Hans-HK"_qs, u"zh-Hans"_qs},
        {u"zh-Hant-CN"_qs, u"zh-Hant"_qs},
        {u"zh-SG"_qs, u"zh-Hans"_qs},
        {u"zh_TW@collation=stroke"_qs, u"zh-Hant"_qs},
        {u"hant"_qs, std::nullopt},
        {QString(), std::nullopt},
        {u"   "_qs, std::nullopt},
        {u"-en"_qs, std::nullopt},
        {u"sr-Latn"_qs, std::nullopt},
        {u"sr-Latn-RS"_qs, std::nullopt},
        {u"xx"_qs, std::nullopt},
        {u"system"_qs, std::nullopt},
        {QVariant(5), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const NormalizeCase& test : cases) {
        EXPECT_EQ(KCNormalizeLocale(test.input), test.expected)
            << test.input.toString().toStdString();
    }
}

TEST(SystemLanguage, FirstPreferredEntryThatNormalizes) {
    // The first four fields go into the environment variables LANGUAGE, LC_ALL, LC_MESSAGES and
    // LANG.
    struct Case {
        QByteArray language, lcAll, lcMessages, lang;
        QString expected;
    };
    // LANGUAGE is a list separated by colons, tried in order: in "sr_RS:fr_CA:de" the first entry
    // is not supported, so the second gives "fr". Empty entries are passed over, and when none is
    // usable, as in "::xx:", the other variables are asked. With nothing usable anywhere the
    // result is English.
    const QList<Case> cases = {
        {"sr_RS:fr_CA:de", "", "", "", u"fr"_qs},
        {"", "", "", "", u"en"_qs},
        {"", "C", "de_DE.UTF-8", "ja_JP.UTF-8", u"en"_qs}, // LC_ALL "C" is the first non-empty
        {"", "", "de_DE.UTF-8", "ja_JP.UTF-8", u"de"_qs},
        {"", "", "", "zh_TW.UTF-8", u"zh-Hant"_qs},
        {"::xx:", "", "", "ko_KR.UTF-8", u"ko"_qs},
        {"", "", "", "POSIX", u"en"_qs},
    };
    for (const Case& test : cases) {
        // A new environment for each case, with all four variables set, so that neither the
        // machine's own language nor the case before decides the result.
        ScopedEnvironment environment;
        environment.set("LANGUAGE", test.language);
        environment.set("LC_ALL", test.lcAll);
        environment.set("LC_MESSAGES", test.lcMessages);
        environment.set("LANG", test.lang);
        EXPECT_EQ(KCSystemLanguage(), test.expected)
            << test.language.constData() << "|" << test.lang.constData();
    }
}

TEST(LanguageName, NativeNamesAndUnknownCodesUnchanged) {
    EXPECT_EQ(KCLanguageName(u"zh-Hant"_qs), u"繁體中文"_qs);
    EXPECT_EQ(KCLanguageName(u"ar"_qs), u"العربية"_qs);
    EXPECT_EQ(KCLanguageName(u"xx"_qs), u"xx"_qs);
    // The lookup takes the code exactly as written. "ZH-HANT" would normalize to "zh-Hant", but it
    // is not normalized here and comes back unchanged.
    EXPECT_EQ(KCLanguageName(u"ZH-HANT"_qs), u"ZH-HANT"_qs);
    EXPECT_EQ(KCSupportedLocales().size(), 32);
}

// Catalog folders written by each test, with the active language restored afterwards.
class ActivationTest : public ::testing::Test {
  protected:
    void SetUp() override { KCLocaleDirectoryOverride = catalogs.path(); }
    void TearDown() override {
        KCLocaleDirectoryOverride.reset();
        // An empty active catalog is the state before any activation: the next KCText() then
        // activates the stored setting. Without this a test would start with the texts of the one
        // before it.
        KCActiveCatalog = QJsonObject();
        KCResolvedLanguage.clear();
    }
    // The file is closed, and so flushed, when it goes out of scope at the end of the call. A test
    // can activate the language right afterwards.
    void writeCatalog(const QString& code, const QJsonObject& catalog) {
        QFile file(catalogs.path() + u'/' + code + u".json"_qs);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(catalog).toJson());
    }
    // A complete catalog with one title replaced. Being complete it is accepted, and the title
    // then tells whether a text came from this file or from the built-in English.
    static QJsonObject marked(const QString& mark) {
        QJsonObject catalog = KCEnglishCatalog();
        catalog[u"window.setup_title"_qs] = mark;
        return catalog;
    }
    TemporaryHome home;
    QTemporaryDir catalogs;
};

TEST_F(ActivationTest, RequestsResolveWithTheirFallbacks) {
    writeCatalog(u"en"_qs, marked(u"english file"_qs));
    writeCatalog(u"fa"_qs, marked(u"persian file"_qs));
    // With a single key this catalog is incomplete, so Arabic must not be activated from it.
    writeCatalog(u"ar"_qs, QJsonObject{{"window.setup_title", "incomplete"}});
    home.environment.set("LANGUAGE", "");
    // Serbian is not supported, so a request that follows the system ends in English. LANGUAGE is
    // emptied above because it would be asked first.
    home.environment.set("LANG", "sr_RS.UTF-8");
    struct Case {
        std::optional<QString> request;
        QString resolved;
        bool fallback;
        bool rtl;
        QString title;
    };
    // An unknown code such as "xx" falls back to the English file. A supported language whose
    // catalog is incomplete ("ar") or absent ("de") falls back to the built-in English instead,
    // even though en.json exists. "system" and no request count as served, not as a fallback,
    // although the system's language is unsupported; "System" with a capital is an unknown code.
    const QList<Case> cases = {
        {u"xx"_qs, u"en"_qs, true, false, u"english file"_qs},
        {u"ar"_qs, u"en"_qs, true, false, u"Set up this computer"_qs},
        {u"fa"_qs, u"fa"_qs, false, true, u"persian file"_qs},
        {u"System"_qs, u"en"_qs, true, false, u"english file"_qs},
        {u"system"_qs, u"en"_qs, false, false, u"english file"_qs},
        {std::nullopt, u"en"_qs, false, false, u"english file"_qs},
        {u"de"_qs, u"en"_qs, true, false, u"Set up this computer"_qs},
    };
    for (const Case& test : cases) {
        KCConfigureLocale(test.request);
        const std::string label = test.request.value_or(u"(none)"_qs).toStdString();
        EXPECT_EQ(KCResolvedLanguage, test.resolved) << label;
        EXPECT_EQ(KCLocaleFallback, test.fallback) << label;
        EXPECT_EQ(KCIsRTL(), test.rtl) << label;
        EXPECT_EQ(KCText(u"window.setup_title"_qs), test.title) << label;
    }
}

TEST_F(ActivationTest, EnglishWithoutItsFileIsBuiltInAndAFallback) {
    KCConfigureLocale(u"en"_qs);
    EXPECT_EQ(KCResolvedLanguage, u"en"_qs);
    // The resolved language is the one asked for, so the flag alone tells that the texts did not
    // come from a file.
    EXPECT_TRUE(KCLocaleFallback);
    EXPECT_EQ(KCActiveCatalog, KCEnglishCatalog());
}

TEST_F(ActivationTest, TextBeforeAnyActivationActivatesTheStoredSetting) {
    writeCatalog(u"fa"_qs, marked(u"persian file"_qs));
    home.write(u".config/kestrova-connect.conf"_qs, "[General]\nConnectDisplayLanguage=fa\n");
    // Emptied after the catalog and the setting are written, so that the KCText() below has to
    // activate by itself and finds both.
    KCActiveCatalog = QJsonObject();
    EXPECT_EQ(KCText(u"window.setup_title"_qs), u"persian file"_qs);
    EXPECT_EQ(KCResolvedLanguage, u"fa"_qs);
}

TEST_F(ActivationTest, UnknownKeyLogsEveryTimeAndGivesEmptyText) {
    KCConfigureLocale(u"xx"_qs);
    // Two attempts, so that reporting a key only the first time would fail. Each attempt captures
    // its own output.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(KCText(u"no.such_key"_qs), QString());
        const std::string logged = ::testing::internal::GetCapturedStderr();
        // What stands between the brackets is left unchecked, so the line is matched by the pieces
        // on either side of it.
        EXPECT_NE(logged.find("kestrova-connect["), std::string::npos) << logged;
        EXPECT_NE(logged.find("] Connect missing localization key: no.such_key\n"),
                  std::string::npos)
            << logged;
    }
}

TEST(DisplaySetting, AbsentEmptyOrStoredValue) {
    // The setting is given as stored, without normalization: "pt-BR" keeps its region and "System"
    // its capital. An absent and an empty value both read as "system".
    const QList<QPair<QByteArray, QString>> cases = {
        {"", u"system"_qs},
        {"[General]\nConnectDisplayLanguage=\n", u"system"_qs},
        {"[General]\nConnectDisplayLanguage=pt-BR\n", u"pt-BR"_qs},
        {"[General]\nConnectDisplayLanguage=System\n", u"System"_qs},
    };
    for (const auto& [file, expected] : cases) {
        TemporaryHome home;
        home.write(u".config/kestrova-connect.conf"_qs, file);
        EXPECT_EQ(KCDisplaySetting(), expected) << file.constData();
    }
}

} // namespace
