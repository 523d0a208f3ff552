// The language picker: its items and which one it shows as chosen.

#include "platform/defaults.h"
#include "platform/linux/ui/widgets.h"
#include "window/setup_window_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace {

class LanguagePickerTest : public SetupWindowTest {};

TEST_F(LanguagePickerTest, HoldsFollowSystemASeparatorAndEveryLanguageByItsNativeName) {
    buildWindow();
    const platform::ui::PopUpButton& picker = *app->languagePicker;
    // The first item and the separator take indexes 0 and 1, so 34 items leave 32 for the
    // languages. The language at position n of `KCSupportedLocales()` is item n + 2, an offset
    // that the indexes in the other tests rely on too.
    ASSERT_EQ(picker.itemCount(), 34);
    EXPECT_EQ(picker.itemTitle(0), KCText(u"language.follow_system"_qs));
    EXPECT_EQ(picker.itemValue(0), u"system"_qs);
    EXPECT_EQ(picker.itemValue(1), std::nullopt);
    for (int index = 0; index < KCSupportedLocales().size(); ++index) {
        const QString& code = KCSupportedLocales()[index];
        EXPECT_EQ(picker.itemValue(index + 2), code);
        EXPECT_EQ(picker.itemTitle(index + 2), KCLanguageName(code));
    }
    // The loop compares the titles with `KCLanguageName`, which would also agree on a wrong name.
    // These three written-out titles check the names themselves, and with them the order of the
    // list.
    EXPECT_EQ(picker.itemTitle(2), u"English"_qs);
    EXPECT_EQ(picker.itemTitle(7), u"Portugu\u00EAs"_qs);
    EXPECT_EQ(picker.itemTitle(28), u"\u65E5\u672C\u8A9E"_qs);
    EXPECT_EQ(picker.accessibilityLabel(), KCText(u"language.label"_qs));
}

TEST_F(LanguagePickerTest, OnlyTheFollowSystemItemIsTranslatedAndItemsAreRebuiltNotAdded) {
    useShortCatalogs({u"de"_qs}, {{u"language.follow_system"_qs, u"Systemsprache"_qs},
                                  {u"language.label"_qs, u"Sprache"_qs}});
    buildWindow();
    switchLanguage(u"de"_qs);
    // The second switch to the same language would reveal items being appended: the count would
    // grow with each rebuild instead of staying at 34.
    switchLanguage(u"de"_qs);
    const platform::ui::PopUpButton& picker = *app->languagePicker;
    ASSERT_EQ(picker.itemCount(), 34);
    EXPECT_EQ(picker.itemTitle(0), u"Systemsprache"_qs);
    // The languages keep their own names although the window now speaks German; only item 0 and
    // the accessibility label come from the catalog.
    EXPECT_EQ(picker.itemTitle(2), u"English"_qs);
    EXPECT_EQ(picker.itemTitle(3), u"Deutsch"_qs);
    EXPECT_EQ(picker.accessibilityLabel(), u"Sprache"_qs);
}

struct SelectionCase {
    // Nullopt means that no setting is stored at all, which is a case of its own beside the stored
    // value "system".
    std::optional<QString> stored;
    bool preview;
    // The language the window speaks (the stored setting is not applied in these cases).
    QString resolved;
    std::optional<QString> selectedValue;
    int selectedIndex;
};

TEST_F(LanguagePickerTest, SelectsTheStoredSettingOrInPreviewTheResolvedLanguage) {
    useShortCatalogs({u"de"_qs, u"ar"_qs});
    // Outside preview only the stored setting decides and the resolved language is ignored; in
    // preview it is the other way round. Regional codes are reduced to a supported language, so
    // "pt-BR" selects "pt" at position 5 + 2 = 7. The unknown "xx" falls back to English at index
    // 2 even though the window speaks German, and does not select item 0.
    const QList<SelectionCase> cases = {
        {std::nullopt, false, u"en"_qs, u"system"_qs, 0},
        {u"system"_qs, false, u"de"_qs, u"system"_qs, 0},
        {u"pt-BR"_qs, false, u"en"_qs, u"pt"_qs, 7},
        {u"zh_TW"_qs, false, u"en"_qs, u"zh-Hant"_qs, 27},
        // An incomplete catalog leaves the window in English; the picker still shows Arabic.
        {u"ar"_qs, false, u"en"_qs, u"ar"_qs, 4},
        {u"xx"_qs, false, u"de"_qs, u"en"_qs, 2},
        {u"fr"_qs, true, u"de"_qs, u"de"_qs, 3},
        {u"system"_qs, true, u"ar"_qs, u"ar"_qs, 4},
        {std::nullopt, true, u"en"_qs, u"en"_qs, 2},
    };
    for (const SelectionCase& test : cases) {
        SCOPED_TRACE(test.stored.value_or(u"(none)"_qs).toStdString() +
                     (test.preview ? " in preview" : ""));
        // The case without a setting has to remove it, or the value stored by the case before
        // would still be found.
        if (test.stored)
            platform::defaults::setValue(KCDisplayLanguagePreference, *test.stored);
        else
            platform::defaults::remove(KCDisplayLanguagePreference);
        // The locale is configured before the window is built because in preview the picker takes
        // its selection from it.
        KCConfigureLocale(test.resolved);
        buildWindow(test.preview);
        EXPECT_EQ(app->languagePicker->selectedValue(), test.selectedValue);
        EXPECT_EQ(app->languagePicker->selectedIndex(), test.selectedIndex);
    }
}

} // namespace

namespace {

// Only an explicit choice from the open list changes the language: a wheel passing over the
// closed picker, an arrow key or typed letters leave the choice and the window alone.
TEST_F(LanguagePickerTest, AClosedPickerIgnoresTheWheelArrowsAndTyping) {
    buildWindow();
    platform::ui::PopUpButton& picker = *app->languagePicker;
    int choices = 0;
    picker.setAction([&] { ++choices; });
    QWidget* widget = widgetOf(picker);
    const int before = picker.selectedIndex();
    // An angle of -120 is one notch downwards, which would move a plain combo box on to its next
    // item.
    QWheelEvent wheel(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    // Each of these keys can change a closed combo box: the arrows step, End jumps to the last
    // item, and a letter searches for a title such as Deutsch. The search uses the text of the
    // event, so the D key has to carry "d" for the test to mean anything.
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Up), int(Qt::Key_End), int(Qt::Key_D)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_D ? u"d"_qs : QString());
        QApplication::sendEvent(widget, &press);
    }
    // Both are checked, since a changed selection without an action would leave the picker showing
    // a language the window does not speak.
    EXPECT_EQ(picker.selectedIndex(), before);
    EXPECT_EQ(choices, 0);
}

} // namespace
