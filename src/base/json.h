#pragma once
// JSON reading helpers and the two printers of the command-line modes. OS-neutral; QtCore only.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace base::json {

// Parses a whole document whose top level is an object, strictly (RFC 8259, UTF-8); none for
// anything else (arrays, scalars, syntax errors). Of duplicate names the last one counts.
std::optional<QJsonObject> parseObject(const QByteArray& bytes);

// Whether a value reads as true: JSON true, or a number other than 0.
bool truthValue(const QJsonValue& value);

// The value as a 64-bit integer: a number written as an integer within that range, or one with no
// fraction whose magnitude is at most 2^53; none otherwise.
std::optional<qint64> integerValue(const QJsonValue& value);

// One line of compact UTF-8 JSON and a line feed on standard output. Keys of every object, nested
// ones included, come in ascending order, since QJsonObject keeps its keys sorted; so this one
// writer serves both the sorted printer and the plain one.
void printLine(const QJsonObject& object);

} // namespace base::json
