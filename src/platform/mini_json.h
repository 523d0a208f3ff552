#pragma once
// A strict JSON reader that only reports the top-level boolean members of an object.
// Written by hand because the permission probe must not load Qt; it accepts exactly RFC 8259
// text and never recurses deeper than a fixed limit, so no input can exhaust the stack.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::minijson {

enum class TopLevel { Object, Array, Invalid };

struct Document {
    TopLevel topLevel = TopLevel::Invalid;
    // Members of a top-level object whose value is true or false (the last occurrence counts).
    std::map<std::string, std::optional<bool>> members;
};

// Parses the whole text. Anything but a single object or array with optional surrounding white
// space is Invalid. For members whose value is not a boolean the entry holds no value.
Document parse(std::string_view text);

} // namespace platform::minijson
