/*
 * Carries JSON from the plain C++ parser into Qt's types and writes Qt objects to standard output.
 * parseObject lets minijson judge the text, then objectToQt and toQt call each other to copy the
 * tree. truthValue and integerValue read single values without converting strings, and no state is
 * kept between calls.
 */
#include "base/json.h"

#include "base/mini_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <cmath>
#include <cstdio>

namespace base::json {
namespace {

QJsonValue toQt(const minijson::Value& value);

QJsonObject objectToQt(const minijson::Value& value) {
    QJsonObject object;
    for (const auto& [name, member] : value.members)
        object.insert(QString::fromStdString(name), toQt(member));
    return object;
}

// Depth is bounded by the reader, so this recursion is too.
QJsonValue toQt(const minijson::Value& value) {
    using Type = minijson::Value::Type;
    switch (value.type) {
    case Type::Null:
        return QJsonValue::Null;
    case Type::Boolean:
        return value.boolean;
    case Type::Number:
        // Passing the integer on as qint64 keeps it exact: 9007199254740993 would become
        // 9007199254740992 as a double.
        return value.integer ? QJsonValue(static_cast<qint64>(*value.integer))
                             : QJsonValue(value.number);
    case Type::String:
        return QString::fromStdString(value.string);
    case Type::Array: {
        QJsonArray array;
        for (const minijson::Value& element : value.elements)
            array.append(toQt(element));
        return array;
    }
    case Type::Object:
        return objectToQt(value);
    }
    return QJsonValue::Null;
}

} // namespace

std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
    const auto value = minijson::parseValue(std::string_view(bytes.constData(), bytes.size()));
    if (!value || value->type != minijson::Value::Type::Object)
        return std::nullopt;
    return objectToQt(*value);
}

bool truthValue(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    return false;
}

std::optional<qint64> integerValue(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // A number held as an integer comes out as LongLong and is returned whole, without the
    // double's limit below.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // Beyond 2^53 a double stands for many integers, not one (and converting one beyond the
    // 64-bit range would be undefined).
    constexpr double exactLimit = 9007199254740992.0;
    // 2.5 fails the last test and 1e300 the second; the cast is reached only by whole numbers in
    // range.
    if (!std::isfinite(number) || std::fabs(number) > exactLimit || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

void printLine(const QJsonObject& object) {
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Standard output to a pipe is usually buffered, so without the flush a reader could wait for
    // a line already printed.
    std::fflush(stdout);
}

} // namespace base::json
