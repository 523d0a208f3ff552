#pragma once
// The launcher's one JSON reader. Written by hand because the permission probe must not load Qt,
// and because the Qt reader accepts raw control characters and unknown escapes: this one accepts
// exactly RFC 8259 text in UTF-8 and never recurses deeper than a fixed limit, so no input can
// exhaust the stack.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::minijson {

struct Value {
    // Declared here and defaulted below: a member type that holds Value itself needs Value
    // complete before its destructor is instantiated.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    // Every number, as the nearest double (out-of-range magnitudes become infinite or zero).
    double number = 0;
    // Numbers written as an integer that fits in 64 bits, exactly.
    std::optional<std::int64_t> integer;
    std::string string; // UTF-8
    std::vector<Value> elements;
    std::vector<std::pair<std::string, Value>> members; // in the order written, duplicates kept
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

// Nesting deeper than this is not read.
inline constexpr int maximumDepth = 512;

// The whole text as one value with optional surrounding white space; none for anything else.
std::optional<Value> parseValue(std::string_view text);

enum class TopLevel { Object, Array, Invalid };

struct Document {
    TopLevel topLevel = TopLevel::Invalid;
    // Members of a top-level object whose value is true or false (the last occurrence counts).
    std::map<std::string, std::optional<bool>> members;
};

// The probe's view: the top-level kind and the boolean members of a top-level object. For
// members whose value is not a boolean the entry holds no value.
Document parse(std::string_view text);

} // namespace base::minijson
