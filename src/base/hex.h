#pragma once
// One hexadecimal digit's value, for the JSON reader's \u escapes and links' percent escapes.
// Plain C++: the probe's reader uses it too.

namespace base {

// 0 to 15, or -1 for a character that is no hexadecimal digit.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace base
