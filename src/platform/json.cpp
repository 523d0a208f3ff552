/*
 * Turns bytes or a whole file into a JSON object, with nullopt for every failure, and writes an
 * object to stdout as one line.
 */
#include "platform/json.h"

#include <QFile>
#include <QJsonDocument>
#include <cstdio>

namespace platform::json {

std::optional<QJsonObject> parseObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON can still be refused: "[1]" parses without error but is an array.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> readObjectFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseObject(file.readAll());
}

bool truthValue(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    // 0 is false and 0.5 is true; a string, even "true", falls through to false.
    if (value.isDouble())
        return value.toDouble() != 0;
    return false;
}

void printLine(const QJsonObject& object) {
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Stdout is usually block-buffered on a pipe, so an unflushed line could wait there.
    std::fflush(stdout);
}

} // namespace platform::json
