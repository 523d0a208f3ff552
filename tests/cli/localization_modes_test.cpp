// The localization check and snapshot, over the shipped catalogs and over small fixture folders.

#include "cli/cli_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// KC_BUNDLE_DIR has to expand to a string literal: the compiler joins it to the suffix, so the
// path is fixed at build time and does not depend on the working directory.
QString shippedCatalogs() {
    return QStringLiteral(KC_BUNDLE_DIR "/Contents/Resources/Localizations");
}

// A folder holding copies of the shipped catalogs, which a test may then spoil.
class CatalogFolder {
  public:
    // The `directory` member is constructed before this body runs, so its path already exists when
    // the copying starts. Each copy keeps its file name, which is what lets write() replace a
    // catalog by its language code.
    CatalogFolder() {
        for (const QString& name : QDir(shippedCatalogs()).entryList({u"*.json"_qs}))
            QFile::copy(shippedCatalogs() + u'/' + name, directory.path() + u'/' + name);
    }
    // Truncation replaces the whole catalog instead of merging into it: after a write with one
    // key, that language has just this one key.
    void write(const QString& code, const QByteArray& content) const {
        QFile file(directory.path() + u'/' + code + u".json"_qs);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    QString path() const { return directory.path(); }
    // QTemporaryDir deletes the folder with its object, so a CatalogFolder has to outlive every
    // run that is given its path.
    QTemporaryDir directory;
};

TEST(LocalizationCheck, ShippedCatalogsAreAllComplete) {
    const CliEnvironment cli;
    const RunResult result = cli.run({u"--localization-check"_qs});
    const QJsonObject json = result.json();
    EXPECT_EQ(result.exitCode, 0) << result.output.constData();
    EXPECT_EQ(json.value(u"ok"_qs), QJsonValue(true));
    EXPECT_EQ(json.value(u"locale_count"_qs).toInt(), 32);
    // Comparing with a QJsonValue also demands that the key is there: an absent key is undefined,
    // which differs from false, whereas toBool() would turn it into false.
    EXPECT_EQ(json.value(u"menu_bar_icon"_qs), QJsonValue(false));
    for (const QJsonValue& report : json.value(u"catalogs"_qs).toArray()) {
        // The default of -1 keeps an absent or non-numeric "complete" apart from a reported 0.
        EXPECT_EQ(report[u"complete"_qs].toInt(-1), 1)
            << report[u"locale"_qs].toString().toStdString();
    }
}

TEST(LocalizationCheck, EveryShippedCatalogNamesTheSetupWebsiteHost) {
    for (const QString& name : QDir(shippedCatalogs()).entryList({u"*.json"_qs})) {
        QFile file(shippedCatalogs() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The dot belongs to a flat key; it is no path into nested objects. An absent key or
        // unparsable file gives an empty text, which the host check below then rejects.
        const QString body =
            QJsonDocument::fromJson(file.readAll())[u"pair.confirm_body"_qs].toString();
        EXPECT_TRUE(body.contains(QStringLiteral(KC_SETUP_WEBSITE_HOST))) << name.toStdString();
        EXPECT_FALSE(body.contains(u'@')) << name.toStdString();
    }
}

TEST(LocalizationCheck, OneIncompleteCatalogFailsTheCheck) {
    const CatalogFolder folder;
    // One key is left of the 57 texts that the snapshot test counts, hence the 56 missing ones
    // expected below.
    folder.write(u"de"_qs, R"({"window.setup_title": "Mac einrichten"})");
    const CliEnvironment cli;
    const RunResult result =
        cli.run({u"--localization-check"_qs, u"--locale-directory"_qs, folder.path()});
    const QJsonObject json = result.json();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(json.value(u"ok"_qs), QJsonValue(false));
    // The spoiled catalog still counts as a locale; it shows up in "ok", the exit code and its own
    // report.
    EXPECT_EQ(json.value(u"locale_count"_qs).toInt(), 32);
    // Reports are found by position: "en" comes first and "de" second. The locale check on the
    // next line catches a change of that order.
    const QJsonObject german = json.value(u"catalogs"_qs).toArray().at(1).toObject();
    EXPECT_EQ(german.value(u"locale"_qs).toString(), u"de"_qs);
    EXPECT_EQ(german.value(u"complete"_qs).toInt(-1), 0);
    EXPECT_EQ(german.value(u"missing"_qs).toArray().size(), 56);
}

TEST(LocalizationCheck, PrintsKeysInAscendingOrderAtEveryLevel) {
    const CliEnvironment cli;
    // The raw bytes are compared because a parsed QJsonObject no longer tells in which order the
    // keys were printed.
    const QByteArray output = cli.run({u"--localization-check"_qs}).output;
    EXPECT_TRUE(output.startsWith(
        R"({"catalogs":[{"complete":1,"extra":[],"invalid":[],"locale":"en","missing":[]},)"))
        << output.left(200).constData();
    // The newline stands in an ordinary literal of its own, since a raw literal would take it as a
    // backslash and an "n".
    EXPECT_TRUE(output.endsWith(R"(],"locale_count":32,"menu_bar_icon":false,"ok":true})"
                                "\n"));
}

TEST(LocalizationSnapshot, ResolvesTheRequestToALanguageAndItsDirection) {
    struct Case {
        const char* requested;
        const char* resolved;
        bool fallback;
        bool rtl;
    };
    // Only "xx" has no catalog to resolve to, so it alone expects the fallback flag; the others
    // resolve to themselves, four right-to-left and one left-to-right.
    const QList<Case> cases = {
        {"xx", "en", true, false}, {"ar", "ar", false, true}, {"he", "he", false, true},
        {"fa", "fa", false, true}, {"ur", "ur", false, true}, {"de", "de", false, false},
    };
    const CliEnvironment cli;
    for (const Case& test : cases) {
        // Adds the requested code to any failure message from this round of the loop.
        SCOPED_TRACE(test.requested);
        const RunResult result =
            cli.run({u"--localization-snapshot"_qs, QString::fromLatin1(test.requested)});
        const QJsonObject json = result.json();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(json.value(u"requested"_qs).toString(), QString::fromLatin1(test.requested));
        EXPECT_EQ(json.value(u"resolved"_qs).toString(), QString::fromLatin1(test.resolved));
        EXPECT_EQ(json.value(u"fallback"_qs), QJsonValue(test.fallback));
        EXPECT_EQ(json.value(u"rtl"_qs), QJsonValue(test.rtl));
        EXPECT_EQ(json.value(u"direction"_qs).toString(), test.rtl ? u"rtl"_qs : u"ltr"_qs);
        // The whole set of texts in every language, the desktop portal's and the state folder's
        // included.
        EXPECT_EQ(json.value(u"strings"_qs).toObject().size(), 57);
        EXPECT_EQ(json.value(u"menu_bar_icon"_qs), QJsonValue(false));
    }
}

TEST(LocalizationSnapshot, RequestTakenFromTheSystemOrTheNextArgument) {
    struct Case {
        QStringList arguments;
        QString lang;
        QString requested;
        QString resolved;
    };
    const QList<Case> cases = {
        // A flag right after the mode is no request: the stored setting counts ("system").
        {{u"--localization-snapshot"_qs, u"--locale-directory"_qs, shippedCatalogs()},
         u"de_DE.UTF-8"_qs,
         u"system"_qs,
         u"de"_qs},
        {{u"--localization-snapshot"_qs}, u"zh_TW.UTF-8"_qs, u"system"_qs, u"zh-Hant"_qs},
        {{u"--localization-snapshot"_qs, u"pt-BR"_qs}, u"C"_qs, u"pt-BR"_qs, u"pt"_qs},
        // "--locale-directory" as the last argument sets nothing: the shipped catalogs serve.
        {{u"--localization-snapshot"_qs, u"ja"_qs, u"--locale-directory"_qs},
         u"C"_qs,
         u"ja"_qs,
         u"ja"_qs},
    };
    for (const Case& test : cases) {
        // A fresh environment for each case keeps one case's LANG from reaching the next. Where a
        // language is requested outright, LANG is "C", so the expected "pt" or "ja" cannot have
        // come from the system.
        CliEnvironment cli;
        cli.environment.insert(u"LANG"_qs, test.lang);
        const QJsonObject json = cli.run(test.arguments).json();
        // "requested" keeps the word "system" as it stands; the language found through LANG
        // appears only in "resolved", as with zh_TW.UTF-8 giving zh-Hant.
        EXPECT_EQ(json.value(u"requested"_qs).toString(), test.requested)
            << test.lang.toStdString();
        EXPECT_EQ(json.value(u"resolved"_qs).toString(), test.resolved) << test.lang.toStdString();
    }
}

TEST(LocalizationSnapshot, StoredSettingIsTheDefaultRequest) {
    CliEnvironment cli;
    // Opening a file for writing does not create its parent folder, so the folder has to come
    // first.
    QDir().mkpath(cli.home.path() + u"/.config"_qs);
    QFile settings(cli.home.path() + u"/.config/" KC_RECEIVER_BUNDLE_IDENTIFIER ".conf"_qs);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nConnectDisplayLanguage=fr\n");
    // Closing flushes the buffered text to disk, which must happen before the run that reads the
    // setting.
    settings.close();
    const QJsonObject json = cli.run({u"--localization-snapshot"_qs}).json();
    EXPECT_EQ(json.value(u"requested"_qs).toString(), u"fr"_qs);
    EXPECT_EQ(json.value(u"resolved"_qs).toString(), u"fr"_qs);
}

TEST(LocalizationSnapshot, IncompleteCatalogFallsBackWholeToBuiltInEnglish) {
    const CatalogFolder folder;
    folder.write(u"ar"_qs, R"({"window.setup_title": "إعداد"})");
    // An array is no catalog object, so the folder's own English cannot supply the texts either,
    // and the expected title has to come from the program itself.
    folder.write(u"en"_qs, "[]");
    const CliEnvironment cli;
    const QJsonObject json =
        cli.run({u"--localization-snapshot"_qs, u"ar"_qs, u"--locale-directory"_qs, folder.path()})
            .json();
    EXPECT_EQ(json.value(u"resolved"_qs).toString(), u"en"_qs);
    EXPECT_EQ(json.value(u"fallback"_qs), QJsonValue(true));
    // The direction follows the resolved language, not the requested one: "ar" alone would give
    // true.
    EXPECT_EQ(json.value(u"rtl"_qs), QJsonValue(false));
    // The Arabic catalog does hold this very key, yet its text is not used: one incomplete catalog
    // is dropped as a whole, not filled up key by key.
    EXPECT_EQ(json.value(u"strings"_qs)[u"window.setup_title"_qs].toString(),
              u"Set up this computer"_qs);
}

} // namespace
