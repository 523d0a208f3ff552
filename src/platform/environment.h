#pragma once
// The process environment and the user's home, as the rest of the launcher sees them.

#include <QString>
#include <QStringList>

namespace platform::environment {

QString home();
// ${XDG_CONFIG_HOME:-$HOME/.config}; a relative value counts as unset, as the base-directory
// rules demand: it would put the user's files below whatever folder the launcher started in.
QString configHome();
// ${XDG_DATA_HOME:-$HOME/.local/share}, with relative values ignored likewise.
QString dataHome();
// The data home, then each absolute folder of ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}.
QStringList dataFolders();
// Empty when the variable is unset.
QString variable(const char* name);
bool hasVariable(const char* name);
// The whole environment as NAME=value entries, as it is now.
QStringList all();

} // namespace platform::environment
