#pragma once
// Which language the launcher speaks: the supported codes, normalization of any language
// identifier, activation with its fallbacks, and the writing direction.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// The user-defaults key of the display-language setting.
inline const QString KCDisplayLanguagePreference = QStringLiteral("ConnectDisplayLanguage");

// Process-wide language state, replaced together by KCConfigureLocale.
extern QString KCResolvedLanguage;
extern QJsonObject KCActiveCatalog;
extern bool KCLocaleFallback;

const QStringList& KCSupportedLocales();
QString KCLanguageName(const QString& code);
QString KCDisplaySetting();
std::optional<QString> KCNormalizeLocale(const QVariant& value);
std::optional<QString> KCNormalizeLocale(const QString& value);
QString KCSystemLanguage();
void KCConfigureLocale(const std::optional<QString>& request);
bool KCIsRTL();
