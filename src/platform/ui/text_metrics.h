#pragma once

#include <QString>

namespace platform::ui {

// The height of the text wrapped at the width in the system font at a pixel size equal to the
// point size (one point is one logical pixel), including the font's leading.
double textHeight(const QString& text, double width, double pointSize);

} // namespace platform::ui
