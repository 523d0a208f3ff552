/*
 * Turns JSON text into a tree of Value objects by recursive descent, in one forward pass. The
 * reader keeps a view of the text and one position that its helpers advance; value() looks at the
 * next character and hands over to the matching helper, and object() and array() call value()
 * again for their contents. A failure is a plain false passed up the calls, with nothing rewound
 * or cleaned up, because document() then drops the half-built tree. parse() reduces a finished
 * tree to its top-level kind and boolean members.
 */
#include "base/mini_json.h"

#include "base/hex.h"

#include <charconv>
#include <limits>

namespace base::minijson {
namespace {

// Holds only a view, so the text must outlive the reader; strings are copied into the Value, which
// does not depend on the text afterwards. One reader serves one document, since the position is
// not reset.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Value> document() {
        Value result;
        skipSpace();
        if (!value(0, result))
            return std::nullopt;
        skipSpace();
        // Anything left after the value rejects the whole text. This also refuses "01": number()
        // stops after the zero and leaves the 1 here.
        if (!atEnd())
            return std::nullopt;
        return result;
    }

  private:
    // A NUL byte in the text looks the same as the end, so value() asks atEnd() before it relies
    // on this.
    char peek() const { return atEnd() ? '\0' : text_[position_]; }
    bool atEnd() const { return position_ >= text_.size(); }

    void skipSpace() {
        while (!atEnd()) {
            const char c = text_[position_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++position_;
        }
    }

    bool consume(char expected) {
        if (atEnd() || text_[position_] != expected)
            return false;
        ++position_;
        return true;
    }

    // substr() cuts the word short at the end of the text, so a truncated "tru" compares unequal.
    // What follows the word is left to the caller: in "truex" the x fails there.
    bool literal(std::string_view word) {
        if (text_.substr(position_, word.size()) != word)
            return false;
        position_ += word.size();
        return true;
    }

    // Expects white space to be skipped already and a freshly constructed out: the null and false
    // cases rely on its default type and boolean.
    bool value(int depth, Value& out) {
        // The outermost value has depth 0 and the contents of each container one more. So 513
        // nested arrays can be read, but a value inside the innermost would have depth 513 and is
        // refused.
        if (depth > maximumDepth || atEnd())
            return false;
        switch (peek()) {
        case '{':
            out.type = Value::Type::Object;
            return object(depth + 1, out);
        case '[':
            out.type = Value::Type::Array;
            return array(depth + 1, out);
        case '"':
            out.type = Value::Type::String;
            return string(out.string);
        case 't':
            out.type = Value::Type::Boolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.type = Value::Type::Boolean;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            out.type = Value::Type::Number;
            return number(out);
        }
    }

    bool object(int depth, Value& out) {
        consume('{');
        skipSpace();
        if (consume('}'))
            return true;
        for (;;) {
            // Only an empty object may close without a member. After a comma the loop demands
            // another name, so {"a":1,} fails in string().
            skipSpace();
            std::pair<std::string, Value> member;
            if (!string(member.first))
                return false;
            skipSpace();
            if (!consume(':'))
                return false;
            skipSpace();
            if (!value(depth, member.second))
                return false;
            out.members.push_back(std::move(member));
            skipSpace();
            if (consume('}'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    // Works as object() does, without names. In [1,] the value after the comma starts with the
    // bracket, goes to number() and fails for want of a digit.
    bool array(int depth, Value& out) {
        consume('[');
        skipSpace();
        if (consume(']'))
            return true;
        for (;;) {
            skipSpace();
            Value element;
            if (!value(depth, element))
                return false;
            out.elements.push_back(std::move(element));
            skipSpace();
            if (consume(']'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    bool unicodeEscape(uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = atEnd() ? -1 : hexDigitValue(text_[position_]);
            if (digit < 0)
                return false;
            unit = unit * 16 + static_cast<uint32_t>(digit);
            ++position_;
        }
        return true;
    }

    // Each continuation byte carries six bits, the lead byte the rest: 0x20AC becomes E2 82 AC.
    // Callers must not pass a surrogate; unicodeCharacter() has excluded them.
    static void appendUtf8(std::string& out, uint32_t point) {
        if (point < 0x80) {
            out.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (point >> 6)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }

    // A \u escape; a surrogate half stands only as the first of a pair.
    bool unicodeCharacter(std::string& out) {
        uint32_t unit = 0;
        if (!unicodeEscape(unit))
            return false;
        if (unit >= 0xDC00 && unit < 0xE000)
            return false;
        if (unit >= 0xD800 && unit < 0xDC00) {
            uint32_t low = 0;
            if (!literal("\\u") || !unicodeEscape(low) || low < 0xDC00 || low >= 0xE000)
                return false;
            // Each half supplies ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600; the largest pair gives 0x10FFFF, which still fits four bytes.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    bool escape(std::string& out) {
        if (atEnd())
            return false;
        const char c = text_[position_++];
        // The two strings are parallel tables: the character at an index in the first stands for
        // the one at the same index in the second, so they must be changed together.
        static constexpr std::string_view simple = "\"\\/bfnrt";
        static constexpr std::string_view meaning = "\"\\/\b\f\n\r\t";
        if (const auto at = simple.find(c); at != std::string_view::npos) {
            out.push_back(meaning[at]);
            return true;
        }
        return c == 'u' && unicodeCharacter(out);
    }

    // One UTF-8 sequence of two to four bytes, shortest form, no surrogates, at most U+10FFFF.
    bool multibyteCharacter(std::string& out) {
        const auto lead = static_cast<unsigned char>(text_[position_]);
        int length = 0;
        uint32_t point = 0;
        // C0 and C1 could only begin overlong forms, and leads above F4 only points beyond the
        // Unicode range. A stray continuation byte also ends in the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop so that its look-ahead stays inside the text.
        if (text_.size() - position_ < static_cast<size_t>(length))
            return false;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text_[position_ + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Indexed by sequence length. E0 9F BF decodes to 0x7FF, below the 0x800 that three bytes
        // require, so it is refused as overlong; F4 90 80 80 gives 0x110000 and fails the upper
        // limit.
        static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000))
            return false;
        out.append(text_.substr(position_, static_cast<size_t>(length)));
        position_ += static_cast<size_t>(length);
        return true;
    }

    // Reads member names as well as string values. It appends, so out must start empty, and it
    // fails when the text ends before the closing quote.
    bool string(std::string& out) {
        if (!consume('"'))
            return false;
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(text_[position_]);
            if (c == '"') {
                ++position_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++position_;
                if (!escape(out))
                    return false;
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++position_;
            } else if (!multibyteCharacter(out)) {
                return false;
            }
        }
        return false;
    }

    bool digits() {
        const size_t start = position_;
        while (!atEnd() && text_[position_] >= '0' && text_[position_] <= '9')
            ++position_;
        return position_ > start;
    }

    bool number(Value& out) {
        const size_t start = position_;
        consume('-');
        // A leading zero stands alone: digits() is tried only when there is none, so further
        // digits remain unread.
        if (!consume('0') && !digits())
            return false;
        bool integral = true;
        if (consume('.')) {
            integral = false;
            if (!digits())
                return false;
        }
        if (consume('e') || consume('E')) {
            integral = false;
            // At most one sign is taken; in "1e-+5" the plus is left for digits() to refuse.
            if (!consume('-'))
                consume('+');
            if (!digits())
                return false;
        }
        convert(text_.substr(start, position_ - start), integral, out);
        return true;
    }

    // Locale-independent conversion: the application may run under a locale whose decimal
    // separator is a comma.
    static void convert(std::string_view written, bool integral, Value& out) {
        const char* first = written.data();
        const char* last = first + written.size();
        // Decided by spelling, not by value: "1e3" and "1.0" get no integer. 9223372036854775808
        // is one too large for 64 bits, so it is kept only as a double.
        if (integral) {
            std::int64_t integer = 0;
            if (std::from_chars(first, last, integer).ec == std::errc())
                out.integer = integer;
        }
        // On a range error from_chars leaves the double untouched and reports the same code for
        // too large and too small, so the value is chosen below.
        if (std::from_chars(first, last, out.number).ec != std::errc::result_out_of_range)
            return;
        // 1e400 has magnitude 1 + 400 = 401 and becomes infinite; 0.001e-400 has -2 - 400 = -402
        // and becomes zero.
        const double magnitude =
            decimalMagnitude(written) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        out.number = written.front() == '-' ? -magnitude : magnitude;
    }

    // Roughly the power of ten of a number's first significant digit; only its sign is used,
    // to tell an overflow from an underflow.
    static long decimalMagnitude(std::string_view written) {
        long magnitude = 0;
        bool seenDigit = false, afterPoint = false;
        size_t at = written.front() == '-' ? 1 : 0;
        for (; at < written.size() && written[at] != 'e' && written[at] != 'E'; ++at) {
            if (written[at] == '.') {
                afterPoint = true;
            } else if (!seenDigit && written[at] == '0') {
                magnitude -= afterPoint ? 1 : 0;
            } else {
                seenDigit = true;
                magnitude += afterPoint ? 0 : 1;
            }
        }
        long exponent = 0;
        const bool negative = at + 1 < written.size() && written[at + 1] == '-';
        for (++at; at < written.size(); ++at) {
            // Further digits are ignored once the exponent reaches a million, which keeps it below
            // ten million and the arithmetic from overflowing.
            if (written[at] >= '0' && written[at] <= '9' && exponent < 1000000)
                exponent = exponent * 10 + (written[at] - '0');
        }
        return magnitude + (negative ? -exponent : exponent);
    }

    std::string_view text_;
    size_t position_ = 0;
};

} // namespace

std::optional<Value> parseValue(std::string_view text) {
    return Reader(text).document();
}

Document parse(std::string_view text) {
    const std::optional<Value> value = parseValue(text);
    Document result;
    if (!value)
        return result;
    if (value->type == Value::Type::Array)
        result.topLevel = TopLevel::Array;
    // A top-level string, number, boolean or null leaves the kind Invalid, just as unreadable text
    // does.
    if (value->type != Value::Type::Object)
        return result;
    result.topLevel = TopLevel::Object;
    for (const auto& [name, member] : value->members) {
        // Assignment lets a later duplicate replace an earlier one even when it is no boolean:
        // {"a":true,"a":1} leaves a without a value.
        result.members[name] = member.type == Value::Type::Boolean
                                   ? std::optional<bool>(member.boolean)
                                   : std::nullopt;
    }
    return result;
}

} // namespace base::minijson
