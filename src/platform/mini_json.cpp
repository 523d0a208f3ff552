/*
 * Checks a text as JSON by recursive descent and keeps only the top-level members, with their
 * value where it is true or false. document() chooses object() or array() by the first character,
 * and these call value(), which calls them again for nested content. All methods share position_,
 * which moves past what was accepted. A syntax error travels up as false and makes the whole
 * result Invalid.
 */
#include "platform/mini_json.h"

#include <cstdint>

namespace platform::minijson {
namespace {

// The outermost container has depth 0. value() at depth 512 may still open one at 513, which
// passes only if it is empty, since a value inside it is refused.
constexpr int maximumDepth = 512;

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Nested containers get no member map, so their names never mix with the top-level ones.
    Document document() {
        Document result;
        skipSpace();
        if (peek() == '{') {
            if (object(0, &result.members))
                result.topLevel = TopLevel::Object;
        } else if (peek() == '[') {
            if (array(0))
                result.topLevel = TopLevel::Array;
        }
        skipSpace();
        // Text left over after the container makes the result Invalid, as in "{} x". A new
        // Document is returned so that members collected before an error are dropped.
        if (position_ != text_.size() || result.topLevel == TopLevel::Invalid)
            return Document{};
        return result;
    }

  private:
    // The end of the text and a real NUL byte both give '\0', so callers that must tell them apart
    // also ask atEnd().
    char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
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
        if (peek() != expected || atEnd())
            return false;
        ++position_;
        return true;
    }

    bool literal(std::string_view word) {
        // position_ never exceeds the text size, so substr cannot throw; near the end it gives a
        // shorter piece that fails the comparison.
        if (text_.substr(position_, word.size()) != word)
            return false;
        position_ += word.size();
        return true;
    }

    // boolean is set for true and false alone and otherwise stays empty. It may be set before the
    // word is checked, because a wrong word fails the whole parse.
    bool value(int depth, std::optional<bool>* boolean) {
        if (depth > maximumDepth)
            return false;
        switch (peek()) {
        case '{':
            return object(depth + 1, nullptr);
        case '[':
            return array(depth + 1);
        case '"':
            return string(nullptr);
        case 't':
            *boolean = true;
            return literal("true");
        case 'f':
            *boolean = false;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool object(int depth, std::map<std::string, std::optional<bool>>* members) {
        if (!consume('{'))
            return false;
        skipSpace();
        if (consume('}'))
            return true;
        // A comma must be followed by another name, so {"a":true,} fails when string() meets the
        // closing brace.
        for (;;) {
            skipSpace();
            std::string name;
            if (!string(&name))
                return false;
            skipSpace();
            if (!consume(':'))
                return false;
            skipSpace();
            std::optional<bool> boolean;
            if (!value(depth, &boolean))
                return false;
            if (members)
                (*members)[name] = boolean;
            skipSpace();
            if (consume('}'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    bool array(int depth) {
        if (!consume('['))
            return false;
        skipSpace();
        if (consume(']'))
            return true;
        // After a comma value() runs again, and in [1,] it sends the bracket to number(), which
        // refuses it.
        for (;;) {
            skipSpace();
            std::optional<bool> ignored;
            if (!value(depth, &ignored))
                return false;
            skipSpace();
            if (consume(']'))
                return true;
            if (!consume(','))
                return false;
        }
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits, most significant first: 00e9 gives 0, 0, 14 and then 14 * 16
    // + 9 = 233. After a failure position_ may stand among the digits, so the caller must give up
    // or rewind.
    bool unicodeEscape(uint32_t* unit) {
        *unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(peek());
            if (digit < 0 || atEnd())
                return false;
            *unit = *unit * 16 + static_cast<uint32_t>(digit);
            ++position_;
        }
        return true;
    }

    // The lead byte carries the high bits and each later byte six more: 0xE9 becomes 0xC3 0xA9.
    static void appendUtf8(std::string* out, uint32_t point) {
        if (point < 0x80) {
            out->push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (point >> 6)));
            out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (point >> 12)));
            out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (point >> 18)));
            out->push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }

    bool escape(std::string* out) {
        const char c = peek();
        if (atEnd())
            return false;
        ++position_;
        static constexpr std::string_view simple = "\"\\/bfnrt";
        // Matches simple index by index: n stands at 5 there, and the line feed at 5 here. Both
        // strings must be changed together.
        static constexpr std::string_view meaning = "\"\\/\b\f\n\r\t";
        if (const auto at = simple.find(c); at != std::string_view::npos) {
            if (out)
                out->push_back(meaning[at]);
            return true;
        }
        if (c != 'u')
            return false;
        uint32_t unit = 0;
        if (!unicodeEscape(&unit))
            return false;
        // A high surrogate joins a low one that follows directly: D83D and DE00 give 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. If the second escape does not fit, position_ goes back so that
        // string() reads it on its own.
        if (unit >= 0xD800 && unit < 0xDC00 && text_.substr(position_, 2) == "\\u") {
            const size_t saved = position_;
            position_ += 2;
            uint32_t low = 0;
            if (unicodeEscape(&low) && low >= 0xDC00 && low < 0xE000)
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            else
                position_ = saved;
        }
        if (out)
            appendUtf8(out, unit);
        return true;
    }

    // With a null out the string is checked just as strictly but not stored.
    bool string(std::string* out) {
        if (!consume('"'))
            return false;
        while (!atEnd()) {
            const char c = text_[position_];
            if (c == '"') {
                ++position_;
                return true;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            ++position_;
            if (c == '\\') {
                if (!escape(out))
                    return false;
            } else if (out) {
                out->push_back(c);
            }
        }
        return false;
    }

    bool digits() {
        const size_t start = position_;
        while (peek() >= '0' && peek() <= '9' && !atEnd())
            ++position_;
        return position_ > start;
    }

    // Checks the form only and computes no value. After a leading 0 no further digit is taken, so
    // 01 leaves the 1 for the caller, which refuses it.
    bool number() {
        consume('-');
        if (peek() == '0' && !atEnd())
            ++position_;
        else if (!digits())
            return false;
        if (consume('.') && !digits())
            return false;
        if (peek() == 'e' || peek() == 'E') {
            ++position_;
            // The minus is tried only when there was no plus, so 1e+-5 fails for want of digits.
            if (!consume('+'))
                consume('-');
            if (!digits())
                return false;
        }
        return true;
    }

    std::string_view text_;
    size_t position_ = 0;
};

} // namespace

// The result holds its own strings, so text need only live during the call.
Document parse(std::string_view text) {
    return Reader(text).document();
}

} // namespace platform::minijson
