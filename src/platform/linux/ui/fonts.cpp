// The system font of the launcher's controls and its faces for every script it speaks.
//
// The fallback that fontconfig offers is not good enough for all of them: for Arabic script it
// is DejaVu Sans, whose Arabic lacks the joining forms of Urdu letters such as heh goal, and for
// Chinese characters it follows the system's locale, so a Japanese window on an English system
// would draw them in Chinese forms. The faces below are tried after the system family and before
// that fallback; faces that are not installed are skipped.

#include "platform/linux/ui/widgets.h"
#include "platform/ui/text_metrics.h"

#include <QApplication>
#include <QFontInfo>
#include <QVariant>

namespace platform::ui {
namespace {

const char* const pointSizeProperty = "kcPointSize";

QString& languageSetting() {
    static QString language;
    return language;
}

// Whether the window's controls have been given their faces: that happens with the first
// layout, since resolving a face loads the font machinery that a hidden window never needs.
bool& controlFontsApplied() {
    static bool applied = false;
    return applied;
}

// A script's UI face, with its tighter line height, comes first where it is installed.
const QStringList& scriptFaces() {
    static const QStringList faces = {
        u"Noto Sans Arabic UI"_qs,     u"Noto Sans Arabic"_qs,     u"Noto Sans Hebrew"_qs,
        u"Noto Sans Devanagari UI"_qs, u"Noto Sans Devanagari"_qs, u"Noto Sans Bengali UI"_qs,
        u"Noto Sans Bengali"_qs,       u"Noto Sans Thai UI"_qs,    u"Noto Sans Thai"_qs,
    };
    return faces;
}

// The face that draws Chinese characters in the forms of the language; none for the languages
// that do not write them.
QStringList chineseCharacterFace(const QString& language) {
    if (language == u"ja")
        return {u"Noto Sans CJK JP"_qs};
    if (language == u"ko")
        return {u"Noto Sans CJK KR"_qs};
    if (language == u"zh-Hans")
        return {u"Noto Sans CJK SC"_qs};
    if (language == u"zh-Hant")
        return {u"Noto Sans CJK TC"_qs};
    return {};
}

// Chinese and Japanese set their punctuation in the full width of a character: “ ” and the
// like come from the language's own face, ahead of the system family, which has narrow ones.
bool setsFullWidthPunctuation(const QString& language) {
    return language == u"zh-Hans" || language == u"zh-Hant" || language == u"ja";
}

// Urdu is read in Nastaliq; Arabic, Persian and the rest of the script take the Naskh faces.
QStringList nastaliqFace(const QString& language) {
    return language == u"ur" ? QStringList{u"Noto Nastaliq Urdu"_qs} : QStringList{};
}

// The check mark of the status lines, where the system family has none (Noto Sans has none): in
// Chinese, Japanese and Korean the language's own face, elsewhere a small face of symbols. A face
// of the list is opened only for a character that the faces before it lack; a CJK collection is
// many megabytes to open and shape on the first frame, so elsewhere it comes last, behind DejaVu
// Sans, whose letters of other scripts must not come before the script faces.
const QStringList& symbolFaces() {
    static const QStringList faces = {u"Noto Sans Symbols2"_qs};
    return faces;
}
const QStringList& lastResortFaces() {
    static const QStringList faces = {u"DejaVu Sans"_qs, u"Noto Sans CJK SC"_qs};
    return faces;
}

QStringList familiesFor(const QString& language, const QString& system) {
    const QStringList chinese = chineseCharacterFace(language);
    if (setsFullWidthPunctuation(language))
        return chinese + QStringList{system} + scriptFaces();
    if (!chinese.isEmpty())
        return QStringList{system} + chinese + scriptFaces();
    return QStringList{system} + nastaliqFace(language) + symbolFaces() + scriptFaces() +
           lastResortFaces();
}

// The family the system font resolves to: the application font may name a generic family such
// as "Sans Serif", which fontconfig resolves only while it stands alone; in a list of families
// Qt would pass over it and take the first script face for everything.
QString systemFamily() {
    return QFontInfo(QApplication::font()).family();
}

} // namespace

QString textLanguage() {
    return languageSetting();
}

QFont systemFont(double pointSize) {
    QFont font = QApplication::font();
    font.setFamilies(familiesFor(languageSetting(), systemFamily()));
    font.setPixelSize(qMax(1, qRound(pointSize)));
    return font;
}

void useSystemFont(QWidget* widget, double pointSize) {
    widget->setProperty(pointSizeProperty, pointSize);
    widget->setFont(systemFont(pointSize));
}

void useSystemFontOnceLaidOut(QWidget* widget, double pointSize) {
    widget->setProperty(pointSizeProperty, pointSize);
    if (controlFontsApplied())
        widget->setFont(systemFont(pointSize));
}

void setTextLanguage(const QString& code) {
    if (languageSetting() == code && controlFontsApplied())
        return;
    languageSetting() = code;
    controlFontsApplied() = true;
    for (QWidget* widget : QApplication::allWidgets()) {
        const QVariant pointSize = widget->property(pointSizeProperty);
        if (pointSize.isValid())
            widget->setFont(systemFont(pointSize.toDouble()));
    }
}

} // namespace platform::ui
