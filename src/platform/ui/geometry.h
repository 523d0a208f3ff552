#pragma once
// A frame in the window's content coordinates: origin at the bottom-left, y growing upward.

namespace platform::ui {

struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Frame&) const = default;
};

} // namespace platform::ui
