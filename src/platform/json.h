#pragma once
// JSON documents read from small files; the parsers and printers are in base/json.h.

#include "base/json.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace platform::json {

// Reads a small regular file (as files::readSmall does) and parses it with parseObject; none when
// it is absent, unusable or not an object.
std::optional<QJsonObject> readObjectFile(const QString& path);

// The same, answered from the last reading while the file's identity (its device, inode, size, and
// modification and change times) is unchanged: the launcher looks at its state files every two
// seconds, and they rarely change between two looks.
std::optional<QJsonObject> readObjectFileCached(const QString& path);

} // namespace platform::json
