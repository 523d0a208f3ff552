#pragma once
// The process environment and the user's home, as the rest of the launcher sees them.

#include <QString>
#include <QStringList>

namespace platform::environment {

QString home();
// ${XDG_CONFIG_HOME:-$HOME/.config}
QString configHome();
// Empty when the variable is unset.
QString variable(const char* name);
bool hasVariable(const char* name);
// The whole environment as NAME=value entries, as it is now.
QStringList all();

} // namespace platform::environment
