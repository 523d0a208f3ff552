#pragma once

#include <QString>

namespace platform::ui {

// The text as the window hands it to Qt, to measure and to draw: in Japanese and Chinese its
// lines break only between phrases (base/phrase_breaks.h, with the phrase model of the text
// language from the bundle's Resources/Phrases), in other languages it is the text itself. Every
// function below measures this form, and the labels and buttons draw it, so what was measured is
// what is drawn.
QString laidOutText(const QString& text);

// The height of the text wrapped at the width in the system font at a pixel size equal to the
// point size (one point is one logical pixel), including the font's leading.
double textHeight(const QString& text, double width, double pointSize);

// The language of the texts on screen, a locale code such as "ja" or "zh-Hant": Chinese characters
// take the forms of that language whatever the system's locale is. The controls already made
// follow, and so do later measurements.
void setTextLanguage(const QString& code);

} // namespace platform::ui
