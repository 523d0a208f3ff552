#pragma once
// The user's preferred languages, most preferred first, from the locale environment.

#include <QStringList>

namespace platform::languages {

// $LANGUAGE's entries, then the first non-empty of $LC_ALL, $LC_MESSAGES and $LANG; each entry
// without its codeset; empty entries, "C" and "POSIX" left out.
QStringList preferred();

// One entry without its codeset: "zh_TW.UTF-8@x" becomes "zh_TW@x".
QString withoutCodeset(const QString& entry);

} // namespace platform::languages
