/*
 * Chains two steps that can each give nothing: reading the JSON object and building the model from
 * it.
 */
#include "platform/phrase_file.h"

#include "platform/json.h"

namespace platform {

std::optional<base::PhraseModel> readPhraseModel(const QString& path) {
    const std::optional<QJsonObject> document = json::readObjectFile(path);
    return document ? base::PhraseModel::fromObject(*document) : std::nullopt;
}

} // namespace platform
