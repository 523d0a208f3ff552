#include "platform/ui/text_metrics.h"

#include "platform/ui/widgets.h"

#include <QFontMetricsF>
#include <QRectF>
#include <limits>

namespace platform::ui {

double textHeight(const QString& text, double width, double pointSize) {
    const QFontMetricsF metrics(systemFont(pointSize));
    // Wrapped the way a label draws it: at word boundaries within the width, height unlimited.
    const QRectF unlimited(0, 0, width, std::numeric_limits<int>::max());
    return metrics.boundingRect(unlimited, Qt::TextWordWrap, text).height();
}

} // namespace platform::ui
