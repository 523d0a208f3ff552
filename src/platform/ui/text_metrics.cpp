/*
 * Measures wrapped text: its height, its lines, and a narrower width that keeps the number of
 * lines but evens them out. The private wrap breaks the lines with QTextLayout for both
 * wrappedLines and balancedWidth, while textHeight asks the font metrics instead. No layout
 * outlives a call.
 */
#include "platform/ui/text_metrics.h"

#include "platform/ui/widgets.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace platform::ui {

double textHeight(const QString& text, double width, double pointSize) {
    const QFontMetricsF metrics(systemFont(pointSize));
    // Wrapped the way a label draws it: at word boundaries within the width, height unlimited.
    const QRectF unlimited(0, 0, width, std::numeric_limits<int>::max());
    return metrics.boundingRect(unlimited, Qt::TextWordWrap, text).height();
}

namespace {

struct Wrapping {
    QStringList lines;
    double widest = 0;
};

Wrapping wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    Wrapping wrapping;
    layout.beginLayout();
    // A line must get its width before the next createLine, which continues where this one ended.
    // An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Trimming drops the space at which the line was broken.
        wrapping.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        // A single word wider than the width is not broken, so this can exceed the width asked
        // for.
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

// Only spaces separate words, so a sentence written without them counts as one.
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
    // With fewer than two words per line, as with 5 words on 3 lines, some line must hold a lone
    // word, so avoiding one is not tried.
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
        // One pixel under the rounded-up widest line no longer holds that line: 180.4 is used as
        // 181, then 180 is tried. The loop ends once this costs an extra line or a word sticks
        // out.
        wrapping = wrap(text, font, used - 1);
        if (wrapping.widest > used - 1)
            break;
    }
    return narrowestWithoutLoneWord.value_or(narrowest.value_or(width));
}

} // namespace platform::ui
