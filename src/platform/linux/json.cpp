/*
 * Reads JSON object files, either afresh or through a process-wide cache that parses a file again
 * only when its identity differs from the one stored with the last result.
 */
#include "platform/json.h"

#include "platform/files.h"
#include "platform/linux/small_file.h"

#include <QFile>
#include <QHash>

namespace platform::json {

std::optional<QJsonObject> readObjectFile(const QString& path) {
    const auto bytes = files::readSmall(path);
    if (!bytes)
        return std::nullopt;
    return base::json::parseObject(*bytes);
}

std::optional<QJsonObject> readObjectFileCached(const QString& path) {
    struct Reading {
        files::FileIdentity identity;
        std::optional<QJsonObject> object;
    };
    static QHash<QString, Reading> readings;
    const files::FileIdentity identity = files::identify(QFile::encodeName(path).constData());
    const auto found = readings.constFind(path);
    if (found != readings.constEnd() && found->identity == identity)
        return found->object;
    // An absent file or a failed parse is stored too, as an empty result, so an unchanged bad file
    // is not parsed again.
    Reading reading{identity, identity.exists ? readObjectFile(path) : std::nullopt};
    // Read under the identity taken before: a change while reading shows at the next look.
    readings.insert(path, reading);
    return reading.object;
}

} // namespace platform::json
