#pragma once
// The catalogs: the built-in English one, the catalog files, their completeness report and text
// lookup by key.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The catalog directory given on the command line, when one was.
extern std::optional<QString> KCLocaleDirectoryOverride;

// The keys of the built-in catalog in the order of their definition.
const QStringList& KCEnglishKeys();
// The built-in English catalog, built once.
const QJsonObject& KCEnglishCatalog();

QString KCLocaleDirectory();
// The parsed catalog file of a code; none when absent, unreadable, not JSON or not an object.
std::optional<QJsonObject> KCRawCatalog(const QString& code);
// "locale", "complete" (1 or 0), "missing", "extra", "invalid".
QJsonObject KCCatalogReport(const QString& code);
// The report of a catalog that was already read (none: absent or unusable).
QJsonObject KCCatalogReportOf(const QString& code, const std::optional<QJsonObject>& file);

// The text of a key in the active language; the empty string (and a log line) for unknown keys.
QString KCText(const QString& key);
// The text of a key whose "%@" stands for a path. The path goes in as an isolated left-to-right
// run, so that its folders keep their order inside a right-to-left sentence.
QString KCTextNamingPath(const QString& key, const QString& path);
