// Catalog reports over small catalogs of every shape, and the built-in English catalog.

#include "build_settings.h"
#include "localization/catalog.h"
#include "localization/locale.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every system's texts, and on Linux the ones on what the desktop and its portal cannot do and
// on a folder no file manager could show.
const int shippedKeyCount = build_settings::linuxTexts ? 57 : 45;

// A value that is not an array gives an empty list, because toArray() falls back to an empty
// array. A report without the asked-for list therefore reads like one whose list is empty.
QStringList strings(const QJsonValue& array) {
    QStringList list;
    for (const QJsonValue& value : array.toArray())
        list.append(value.toString());
    return list;
}

// Gives each test its own empty locale directory and points the global override at it. The
// directory is a member, so it is made before SetUp and removed after TearDown, and the override
// never names a folder that is already gone.
class CatalogReportTest : public ::testing::Test {
  protected:
    void SetUp() override { KCLocaleDirectoryOverride = directory.path(); }
    void TearDown() override { KCLocaleDirectoryOverride.reset(); }
    // Replaces de.json, so a test can call this in a loop without content from the round before.
    // The file is closed before the report is asked for, since buffered bytes might otherwise not
    // be on disk yet.
    QJsonObject reportFor(const QByteArray& content) {
        QFile file(directory.path() + u"/de.json"_qs);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        file.close();
        return KCCatalogReport(u"de"_qs);
    }
    // The English texts serve as the complete "de" catalog too: completeness depends on the keys
    // and on usable texts, not on the language they are written in.
    static QJsonObject completeCatalog() { return KCEnglishCatalog(); }
    // A complete catalog with a single entry set, so whatever the report then finds comes from
    // that entry. Assigning to a key that exists replaces its value and leaves the number of keys
    // as it was.
    static QByteArray with(const QString& key, const QJsonValue& value) {
        QJsonObject catalog = completeCatalog();
        catalog[key] = value;
        return QJsonDocument(catalog).toJson();
    }
    QTemporaryDir directory;
};

TEST_F(CatalogReportTest, CompleteCatalog) {
    const QJsonObject report = reportFor(QJsonDocument(completeCatalog()).toJson());
    // The flag is the number 1, not true: a QJsonValue equals another only if their types agree as
    // well, so a report with a boolean here would not match.
    EXPECT_EQ(report.value(u"complete"_qs), QJsonValue(1));
    EXPECT_EQ(report.value(u"locale"_qs).toString(), u"de"_qs);
    for (const char* list : {"missing", "extra", "invalid"})
        EXPECT_TRUE(strings(report.value(QLatin1String(list))).isEmpty()) << list;
}

TEST_F(CatalogReportTest, ValuesThatAreNotUsableTexts) {
    // The second string is blank although it is not empty, as U+2028 is a separator that counts as
    // white space. JSON null stands for a key that is present without a text, which is a different
    // case from an absent key.
    const QList<QJsonValue> unusable = {QJsonValue(u""_qs),  QJsonValue(u" \n\t\u2028 "_qs),
                                        QJsonValue(3),       QJsonValue(QJsonValue::Null),
                                        QJsonValue(true),    QJsonValue(false),
                                        QJsonArray{u"x"_qs}, QJsonObject{{"a", "b"}}};
    for (const QJsonValue& value : unusable) {
        const QJsonObject report = reportFor(with(u"pair.confirm_title"_qs, value));
        EXPECT_EQ(report.value(u"complete"_qs), QJsonValue(0));
        // A key with an unusable value is listed as invalid and not as missing as well, so the two
        // lists do not overlap.
        EXPECT_EQ(strings(report.value(u"invalid"_qs)), QStringList{u"pair.confirm_title"_qs});
        EXPECT_TRUE(strings(report.value(u"missing"_qs)).isEmpty());
    }
}

TEST_F(CatalogReportTest, LeadingSpacesAreValidAndKept) {
    const QJsonObject report = reportFor(with(u"action.ok"_qs, u"  OK"_qs));
    EXPECT_EQ(report.value(u"complete"_qs), QJsonValue(1));
}

TEST_F(CatalogReportTest, ExtraMissingAndInvalidAreSortedByCodePoint) {
    QJsonObject catalog = completeCatalog();
    catalog.remove(u"pair.confirm_title"_qs);
    catalog.remove(u"action.check_again"_qs);
    catalog.remove(u"action.cancel"_qs);
    catalog.remove(u"pair.confirm_body"_qs);
    catalog[u"window.footer"_qs] = u"x"_qs;
    catalog[u"Window.footer"_qs] = u"x"_qs;
    // This key and the next tell code points from UTF-16 units. U+1F600 is stored as the pair D83D
    // DE00, so by units it would come before U+FF21, while by code point 0xFF21 is less than
    // 0x1F600 and comes first.
    catalog[u"\U0001F600.key"_qs] = u"x"_qs;
    catalog[u"\uFF21.key"_qs] = u"x"_qs;
    catalog[u"status.ready"_qs] = u""_qs;
    catalog[u"action.ok"_qs] = 1;
    const QJsonObject report = reportFor(QJsonDocument(catalog).toJson());
    EXPECT_EQ(report.value(u"complete"_qs), QJsonValue(0));
    EXPECT_EQ(strings(report.value(u"missing"_qs)),
              (QStringList{u"action.cancel"_qs, u"action.check_again"_qs, u"pair.confirm_body"_qs,
                           u"pair.confirm_title"_qs}));
    // Capital "W" (0x57) sorts before small "w" (0x77), so the order is neither that of a locale
    // nor one that ignores case.
    EXPECT_EQ(strings(report.value(u"extra"_qs)),
              (QStringList{u"Window.footer"_qs, u"window.footer"_qs, u"\uFF21.key"_qs,
                           u"\U0001F600.key"_qs}));
    EXPECT_EQ(strings(report.value(u"invalid"_qs)),
              (QStringList{u"action.ok"_qs, u"status.ready"_qs}));
}

TEST_F(CatalogReportTest, UnusableFilesMissEveryKey) {
    // Three valid JSON values that are not objects, then a truncated object, an empty file and an
    // object with text after it. The last has a key "a" that would be extra if the leading object
    // were used; the empty extra list below shows that nothing of it is.
    const QList<QByteArray> contents = {"[]", "\"text\"", "42", "{", "", "{\"a\":1} trailing"};
    for (const QByteArray& content : contents) {
        const QJsonObject report = reportFor(content);
        EXPECT_EQ(report.value(u"complete"_qs), QJsonValue(0)) << content.constData();
        EXPECT_EQ(strings(report.value(u"missing"_qs)).size(), shippedKeyCount)
            << content.constData();
        EXPECT_TRUE(strings(report.value(u"extra"_qs)).isEmpty());
        EXPECT_TRUE(strings(report.value(u"invalid"_qs)).isEmpty());
    }
    // No fr.json was written to the directory, so an absent file gives the same result as an
    // unreadable one and still names the locale that was asked for.
    const QJsonObject absent = KCCatalogReport(u"fr"_qs);
    EXPECT_EQ(absent.value(u"locale"_qs).toString(), u"fr"_qs);
    EXPECT_EQ(strings(absent.value(u"missing"_qs)).size(), shippedKeyCount);
}

TEST(EnglishCatalog, KeysTextsAndTheShippedFileAgree) {
    const QJsonObject& english = KCEnglishCatalog();
    // A text added to or removed from the catalog needs shippedKeyCount changed with it, on the
    // side of the condition that the text belongs to.
    EXPECT_EQ(english.size(), shippedKeyCount);
    EXPECT_EQ(english.value(u"status.ready"_qs).toString(),
              u"Done \u2014 this computer is ready \u2713"_qs);
    EXPECT_EQ(english.value(u"status.installing"_qs).toString(), u"Installing\u2026"_qs);
    QFile shipped(QStringLiteral(KC_BUNDLE_DIR "/Contents/Resources/Localizations/en.json"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // Whole objects are compared, so the built-in catalog and the shipped en.json have to change
    // together, in keys and in wording.
    EXPECT_EQ(QJsonDocument::fromJson(shipped.readAll()).object(), english);
}

// The catalogs of both systems stay complete; the Linux ones never speak of a Mac.
TEST(ShippedCatalogs, BothSystemsAreCompleteAndLinuxSpeaksOfThisComputer) {
    // These twelve are the difference between the two values of shippedKeyCount (57 - 45). They
    // stand in code point order because they are compared as a list with the sorted "missing" list
    // of the report; a new key has to go in its sorted place.
    const QStringList linuxOnlyKeys{u"install.reveal_unavailable_help"_qs,
                                    u"permission.control_each_session_help"_qs,
                                    u"permission.control_each_session_screen_allowed_help"_qs,
                                    u"permission.dialog_cancelled_help"_qs,
                                    u"permission.dialog_refused_help"_qs,
                                    u"permission.each_session_help"_qs,
                                    u"permission.no_remote_control_help"_qs,
                                    u"permission.no_remote_control_screen_allowed_help"_qs,
                                    u"permission.portal_missing_help"_qs,
                                    u"permission.screen_sharing_backend_missing_help"_qs,
                                    u"state.folder_refused_help"_qs,
                                    u"status.control_not_available"_qs};
    // The word boundaries let words such as "Machine" pass. "macOS" needs an alternative of its
    // own, because the match is case-sensitive and "Mac" has to be a whole word.
    static const QRegularExpression macWords(u"\\bMac\\b|macOS|Quit & Reopen"_qs);
    for (const QString& system : {u"linux"_qs, u"macos"_qs}) {
        KCLocaleDirectoryOverride =
            QStringLiteral(KC_SOURCE_DIR "/resources/Localizations/") + system;
        // A locale added to the supported ones needs a catalog in both system directories, or its
        // report lists keys as missing here.
        for (const QString& code : KCSupportedLocales()) {
            const std::string label = (system + u'/' + code).toStdString();
            const QJsonObject report = KCCatalogReport(code);
            // The texts on the Linux portal are the Linux catalogs' own.
            const bool linuxOnlyTextsMissing = system == u"macos" && build_settings::linuxTexts;
            EXPECT_EQ(strings(report.value(u"missing"_qs)),
                      linuxOnlyTextsMissing ? linuxOnlyKeys : QStringList())
                << label;
            EXPECT_TRUE(strings(report.value(u"extra"_qs)).isEmpty()) << label;
            EXPECT_TRUE(strings(report.value(u"invalid"_qs)).isEmpty()) << label;
            const std::optional<QJsonObject> catalog = KCRawCatalog(code);
            ASSERT_TRUE(catalog) << label;
            // A translation that drops the placeholder or repeats it fails, so the host's place
            // appears exactly once in the text.
            EXPECT_EQ(catalog->value(u"pair.confirm_body"_qs)
                          .toString()
                          .count(u"@KC_SETUP_WEBSITE_HOST@"_qs),
                      1)
                << label;
            if (system != u"linux")
                continue;
            // The folder that no file manager could show takes the place of its one "%@".
            EXPECT_EQ(
                catalog->value(u"install.reveal_unavailable_help"_qs).toString().count(u"%@"_qs), 1)
                << label;
            for (auto text = catalog->begin(); text != catalog->end(); ++text) {
                EXPECT_FALSE(text->toString().contains(macWords))
                    << label << " " << text.key().toStdString();
            }
        }
    }
    // The override is global and would otherwise still point at the source tree for whatever test
    // runs next in this process.
    KCLocaleDirectoryOverride.reset();
}

// Alerts, window titles and the tray's host give a text the direction of its first strong letter
// (digits do not count; a text without one reads from the left). A right-to-left text that begins
// with a Latin name therefore begins with U+200F RIGHT-TO-LEFT MARK, or there it reads from the
// left and in the wrong order.
TEST(ShippedCatalogs, RightToLeftTextsReadFromTheRightOnTheirOwn) {
    const QStringList rightToLeft{u"ar"_qs, u"fa"_qs, u"he"_qs, u"ur"_qs};
    for (const QString& system : {u"linux"_qs, u"macos"_qs}) {
        KCLocaleDirectoryOverride =
            QStringLiteral(KC_SOURCE_DIR "/resources/Localizations/") + system;
        for (const QString& code : rightToLeft) {
            const std::optional<QJsonObject> catalog = KCRawCatalog(code);
            ASSERT_TRUE(catalog) << system.toStdString() << '/' << code.toStdString();
            for (auto text = catalog->begin(); text != catalog->end(); ++text) {
                // isRightToLeft() also returns false for a text without any strong letter, so a
                // text of digits and signs alone needs the mark as well, not just one that opens
                // with a Latin word.
                EXPECT_TRUE(text->toString().isRightToLeft())
                    << system.toStdString() << '/' << code.toStdString() << ' '
                    << text.key().toStdString()
                    << " needs a leading U+200F: " << text->toString().toStdString();
            }
        }
    }
    KCLocaleDirectoryOverride.reset();
}

} // namespace
