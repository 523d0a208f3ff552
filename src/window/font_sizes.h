#pragma once
// The point sizes of the setup window's controls. The layout measures every text at the size of
// the control that shows it, so both share these values.

namespace window_fonts {

constexpr double title = 26;
constexpr double intro = 15;
constexpr double languageLabel = 14;
constexpr double permissionLine = 16;
constexpr double help = 13;
constexpr double agent = 13;
constexpr double button = 14;
constexpr double picker = 14;

} // namespace window_fonts
