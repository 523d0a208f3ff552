#pragma once

#include <QString>

namespace platform::ui {

// The height of the text wrapped at the width in the system font at a pixel size equal to the
// point size (one point is one logical pixel), including the font's leading.
double textHeight(const QString& text, double width, double pointSize);

// The language of the texts on screen, a locale code such as "ja" or "zh-Hant": Chinese characters
// take the forms of that language whatever the system's locale is. The controls already made
// follow, and so do later measurements.
void setTextLanguage(const QString& code);

} // namespace platform::ui
