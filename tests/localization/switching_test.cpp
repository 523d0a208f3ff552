// Switching the display language while running: the picker, links and activation.

#include "launcher/connect_app.h"
#include "localization/catalog.h"
#include "localization/locale.h"
#include "platform/defaults.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "support/test_bundle.h"

#include <gtest/gtest.h>

namespace {

// The window of a launcher in a bundle of the test's own, starting from an English system and no
// language request.
class SwitchingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All four variables are set before the locale is configured, and the window is built
        // after that, so its labels begin in English on any machine.
        bundle.home.environment.set("LANGUAGE", "");
        bundle.home.environment.set("LC_ALL", "");
        bundle.home.environment.set("LC_MESSAGES", "");
        bundle.home.environment.set("LANG", "en_US.UTF-8");
        KCConfigureLocale(std::nullopt);
        app.buildWindow();
    }
    // The active language is global to the process, so it is put back to English for the tests
    // that follow.
    void TearDown() override { KCConfigureLocale(u"en"_qs); }
    QVariant stored() const { return platform::defaults::value(KCDisplayLanguagePreference); }
    // Does by hand what a person's choice does: selects the item with this value and then reports
    // the change. A value that is not in the picker leaves the selection as it was, and the change
    // is still reported.
    void pick(const QString& value) {
        for (int index = 0; index < app.languagePicker->itemCount(); ++index) {
            if (app.languagePicker->itemValue(index) == value)
                app.languagePicker->selectItem(index);
        }
        app.languageChanged();
    }
    // Declared before the launcher, so it is constructed first and destroyed last: the launcher
    // never outlives its bundle and environment.
    TestBundle bundle;
    ConnectApp app;
};

TEST_F(SwitchingTest, PickerStoresTheChoiceAndSwitchesAtOnce) {
    pick(u"de"_qs);
    EXPECT_EQ(stored().toString(), u"de"_qs);
    EXPECT_EQ(KCResolvedLanguage, u"de"_qs);
    EXPECT_EQ(app.introLabel->text(), KCText(u"window.setup_intro"_qs));
    // The comparison with KCText() would also hold if both had stayed English, so the label must
    // differ from the English text too.
    EXPECT_NE(app.introLabel->text(),
              KCEnglishCatalog().value(u"window.setup_intro"_qs).toString());
    pick(u"system"_qs);
    // "system" is stored as no value at all, which KCDisplaySetting() reads back as "system".
    EXPECT_FALSE(stored().isValid());
    EXPECT_EQ(KCDisplaySetting(), u"system"_qs);
    EXPECT_EQ(KCResolvedLanguage, u"en"_qs);
}

TEST_F(SwitchingTest, PreviewSwitchesWithoutStoring) {
    app.previewOnly = true;
    app.previewState = u"ready"_qs;
    pick(u"ar"_qs);
    EXPECT_EQ(KCResolvedLanguage, u"ar"_qs);
    EXPECT_FALSE(stored().isValid());
    // In a preview neither a link's language nor a reload may replace the language picked by hand.
    app.acceptDisplayLanguageFromURL(u"kestrova-connect://pair?lang=de"_qs);
    app.reloadDisplayLanguage();
    EXPECT_EQ(KCResolvedLanguage, u"ar"_qs);
}

TEST_F(SwitchingTest, OnlyTheFirstUsableLangItemOfALinkCounts) {
    struct Case {
        QString query;
        std::optional<QString> stored;
    };
    // The first "lang" item decides alone. In "lang=xx&lang=de" it is unusable and the second is
    // not tried, so nothing is stored. Names are matched with their case, other items before it do
    // not matter, and a usable value is stored in its normalized form: "zh_TW" as "zh-Hant".
    const QList<Case> cases = {
        {u"lang=pt-BR"_qs, u"pt"_qs},
        {u"lang=zh_TW"_qs, u"zh-Hant"_qs},
        {u"lang=system"_qs, std::nullopt},
        {u"lang=xx"_qs, std::nullopt},
        {u"lang="_qs, std::nullopt},
        {u"lang"_qs, std::nullopt},
        {u"LANG=de"_qs, std::nullopt},
        {u"lang=xx&lang=de"_qs, std::nullopt},
        {u"step=screen&lang=fr&lang=de"_qs, u"fr"_qs},
    };
    for (const Case& test : cases) {
        // Clears what the case before stored, so that a link without effect is seen as no value
        // and as English.
        platform::defaults::remove(KCDisplayLanguagePreference);
        KCConfigureLocale(std::nullopt);
        app.acceptDisplayLanguageFromURL(u"kestrova-connect://permissions?"_qs + test.query);
        EXPECT_EQ(stored().isValid() ? std::optional(stored().toString()) : std::nullopt,
                  test.stored)
            << test.query.toStdString();
        EXPECT_EQ(KCResolvedLanguage, test.stored.value_or(u"en"_qs)) << test.query.toStdString();
    }
}

TEST_F(SwitchingTest, ActivationFollowsTheSystemOnlyWhenTheSettingDoes) {
    bundle.home.environment.set("LANGUAGE", "de:en");
    app.reloadDisplayLanguage();
    EXPECT_EQ(KCResolvedLanguage, u"de"_qs);
    EXPECT_EQ(app.introLabel->text(), KCText(u"window.setup_intro"_qs));

    platform::defaults::setValue(KCDisplayLanguagePreference, u"fr"_qs);
    app.reloadDisplayLanguage();
    EXPECT_EQ(KCResolvedLanguage, u"fr"_qs);
    // The system now asks for Japanese, but a language is stored, so the reload must keep French.
    bundle.home.environment.set("LANGUAGE", "ja");
    app.reloadDisplayLanguage();
    EXPECT_EQ(KCResolvedLanguage, u"fr"_qs);
}

} // namespace
