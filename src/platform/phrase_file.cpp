#include "platform/phrase_file.h"

#include "platform/json.h"

namespace platform {

std::optional<PhraseModel> readPhraseModel(const QString& path) {
    const std::optional<QJsonObject> document = json::readObjectFile(path);
    return document ? PhraseModel::fromObject(*document) : std::nullopt;
}

} // namespace platform
