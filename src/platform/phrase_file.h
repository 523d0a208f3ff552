#pragma once
// A phrase model read from the bundle's Phrases folder.

#include "base/phrase_breaks.h"

#include <QString>
#include <optional>

namespace platform {

// The model of a small regular file (see platform/json.h); none when the file is absent, unusable
// or not a model.
std::optional<base::PhraseModel> readPhraseModel(const QString& path);

} // namespace platform
