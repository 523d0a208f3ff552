#include "platform/ui/text_metrics.h"

#include "base/phrase_breaks.h"
#include "platform/bundle.h"
#include "platform/linux/ui/widgets.h"
#include "platform/phrase_file.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace platform::ui {
namespace {

// The model file of the languages whose lines wrap between phrases; empty for the others.
QString phraseModelName(const QString& language) {
    if (language == u"ja")
        return u"ja.json"_qs;
    if (language == u"zh-Hans")
        return u"zh-hans.json"_qs;
    if (language == u"zh-Hant")
        return u"zh-hant.json"_qs;
    return {};
}

// The phrase model of the text language, read once from the bundle; none where the language needs
// none or the file cannot be used, and Qt's own line breaking then stands.
const base::PhraseModel* phraseModel() {
    // A map, whose values never move: the forms below are kept per model by its address.
    static std::map<QString, std::optional<base::PhraseModel>> models;
    const QString name = phraseModelName(textLanguage());
    if (name.isEmpty())
        return nullptr;
    const QString path = Bundle::main().resourcesPath + u"/Phrases/"_qs + name;
    auto found = models.find(path);
    if (found == models.end())
        found = models.emplace(path, readPhraseModel(path)).first;
    return found->second ? &*found->second : nullptr;
}

} // namespace

QString laidOutText(const QString& text) {
    const base::PhraseModel* model = phraseModel();
    if (!model)
        return text;
    // Measuring balances a title by wrapping it again and again, and labels are drawn often: the
    // forms of the texts on screen are kept, for the model they were made with.
    static const base::PhraseModel* formsModel = nullptr;
    static QHash<QString, QString> forms;
    if (formsModel != model || forms.size() > 512) {
        forms.clear();
        formsModel = model;
    }
    auto found = forms.find(text);
    if (found == forms.end())
        found = forms.insert(text, base::joinPhrases(text, model->phraseStarts(text)));
    return *found;
}

double textHeight(const QString& text, double width, double pointSize) {
    const QFontMetricsF metrics(systemFont(pointSize));
    // Wrapped the way a label draws it: at word boundaries within the width, height unlimited.
    const QRectF unlimited(0, 0, width, std::numeric_limits<int>::max());
    return metrics.boundingRect(unlimited, Qt::TextWordWrap, laidOutText(text)).height();
}

namespace {

struct Wrapping {
    QStringList lines;
    double widest = 0;
};

Wrapping wrap(const QString& plainText, const QFont& font, double width) {
    const QString text = laidOutText(plainText);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    Wrapping wrapping;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const QString shown = text.mid(line.textStart(), line.textLength());
        wrapping.lines.append(base::withoutPhraseJoiners(shown).trimmed());
        wrapping.widest = std::max(wrapping.widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return wrapping;
}

} // namespace

QStringList wrappedLines(const QString& text, const QFont& font, double width) {
    return wrap(text, font, width).lines;
}

namespace {

qsizetype wordCount(const QString& text) {
    return text.split(u' ', Qt::SkipEmptyParts).size();
}

bool leavesAWordAlone(const QStringList& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const QString& line) { return wordCount(line) == 1; });
}

} // namespace

double balancedWidth(const QString& text, const QFont& font, double width) {
    const Wrapping greedy = wrap(text, font, width);
    const qsizetype lineCount = greedy.lines.size();
    if (lineCount <= 1)
        return width;
    // Every way of breaking into as many lines, from the widest to the narrowest: each next one
    // is what the text does when its widest line no longer fits.
    std::optional<double> narrowest, narrowestWithoutLoneWord;
    const bool wordsCanShare = wordCount(text) >= 2 * lineCount;
    for (Wrapping wrapping = greedy; wrapping.lines.size() == lineCount;) {
        const double used = std::ceil(wrapping.widest);
        if (used > width)
            break;
        narrowest = used;
        if (wordsCanShare && !leavesAWordAlone(wrapping.lines))
            narrowestWithoutLoneWord = used;
        if (used <= 1)
            break;
        wrapping = wrap(text, font, used - 1);
        if (wrapping.widest > used - 1)
            break;
    }
    return narrowestWithoutLoneWord.value_or(narrowest.value_or(width));
}

} // namespace platform::ui
