/*
 * Prints two text heights per supported locale for reading by eye; with no assertions, no
 * measurement can fail it. Each locale is configured before its resolved language is passed to the
 * text code and its label looked up.
 */
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/ui/text_metrics.h"
#include <gtest/gtest.h>
#include <cmath>
TEST(ZZScratch, Measure) {
    KCLocaleDirectoryOverride = QStringLiteral(KC_BUNDLE_DIR) + "/Contents/Resources/Localizations";
    for (const QString& code : KCSupportedLocales()) {
        KCConfigureLocale(code);
        platform::ui::setTextLanguage(KCResolvedLanguage);
        printf("%s %s label=%.1f oneLine14=%.1f\n", qPrintable(code), qPrintable(KCResolvedLanguage),
               platform::ui::textHeight(KCText("language.label"), 200, 14), platform::ui::textHeight(KCLanguageName(code), 500, 14));
    }
}
