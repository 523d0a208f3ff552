// Both JSON readers of the launcher: the probe's own (no Qt) and the application's. State and
// privacy files are written by other programs and by people, so any bytes may arrive. Besides
// surviving them, the two readers must agree on the boolean members of an object both accept,
// and the probe's reader must read back an object written from what it reported. The kept
// portal consent is read with the same reader, and a token kept in it leaves every other member
// as it was.

#include "base/mini_json.h"
#include "fuzz_support.h"
#include "platform/json.h"
#include "platform/linux/portal_file.h"
#include "platform/linux/privacy.h"
#include "platform/permissions.h"

#include <string>
#include <string_view>
#include <vector>

using namespace base;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// The members as an object of true, false and null.
std::string written(const minijson::Document& document) {
    std::string out = "{";
    for (const auto& [name, value] : document.members) {
        if (out.size() > 1)
            out += ',';
        out += quoted(name) + ':' + (!value ? "null" : *value ? "true" : "false");
    }
    return out + '}';
}

// Kept portal consent never grants control without the screen, and grants only what a
// non-empty string under its name stands for.
void checkPortalAnswers(std::string_view text) {
    const platform::permissions::Answers answers = platform::permissions::portalAnswersOf(text);
    KC_FUZZ_CHECK(!answers.accessibility || answers.screenCapture);
    const std::optional<minijson::Value> tree = minijson::parseValue(text);
    if (!tree || tree->type != minijson::Value::Type::Object) {
        KC_FUZZ_CHECK(!answers.screenCapture);
        return;
    }
    const auto token = [&](std::string_view name) {
        const minijson::Value* last = nullptr;
        for (const auto& member : tree->members) {
            if (member.first == name)
                last = &member.second;
        }
        return last && last->type == minijson::Value::Type::String && !last->string.empty();
    };
    KC_FUZZ_CHECK(answers.accessibility == token("remote_desktop"));
    KC_FUZZ_CHECK(answers.screenCapture == (token("remote_desktop") || token("screen_cast")));
}

// The names of the members other than `name`, in order.
std::vector<std::string> otherNames(const minijson::Value& object, std::string_view name) {
    std::vector<std::string> names;
    for (const auto& member : object.members) {
        if (member.first != name)
            names.push_back(member.first);
    }
    return names;
}

// Keeping a token accepts exactly the objects, and what it writes is an object that holds the
// token last and every other member in its place.
void checkKeptToken(std::string_view text) {
    const std::optional<std::string> kept =
        platform::portal_file::withToken(text, "screen_cast", "token \"\x01");
    const std::optional<minijson::Value> before = minijson::parseValue(text);
    const bool isObject = before && before->type == minijson::Value::Type::Object;
    KC_FUZZ_CHECK(kept.has_value() == isObject);
    if (!kept)
        return;
    const std::optional<minijson::Value> after = minijson::parseValue(*kept);
    KC_FUZZ_CHECK(after && after->type == minijson::Value::Type::Object);
    KC_FUZZ_CHECK(!after->members.empty() && after->members.back().first == "screen_cast" &&
                  after->members.back().second.string == "token \"\x01");
    KC_FUZZ_CHECK(otherNames(*after, "screen_cast") == otherNames(*before, "screen_cast"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const minijson::Document document = minijson::parse(text);
    const std::optional<QJsonObject> object = json::parseObject(kcfuzz::bytes(data, size));

    if (document.topLevel != minijson::TopLevel::Object) {
        KC_FUZZ_CHECK(document.members.empty());
    } else {
        const minijson::Document again = minijson::parse(written(document));
        KC_FUZZ_CHECK(again.topLevel == minijson::TopLevel::Object);
        KC_FUZZ_CHECK(again.members == document.members);
    }
    if (document.topLevel == minijson::TopLevel::Array)
        KC_FUZZ_CHECK(!object.has_value());

    if (document.topLevel == minijson::TopLevel::Object && object) {
        for (const auto& [name, value] : document.members) {
            const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            const QJsonValue member = object->value(key);
            KC_FUZZ_CHECK(member.isBool() == value.has_value());
            if (value)
                KC_FUZZ_CHECK(member.toBool() == *value);
        }
    }
    checkPortalAnswers(text);
    checkKeptToken(text);
    return 0;
}
