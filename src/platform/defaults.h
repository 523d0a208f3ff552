#pragma once
// The per-user key-value store: one INI file per user, read afresh at every lookup so that a
// change made by another process is seen.

#include <QString>
#include <QVariant>

namespace platform::defaults {

// ${XDG_CONFIG_HOME:-$HOME/.config}/<bundle identifier>.conf (kestrova-connect.conf without one);
// a relative XDG_CONFIG_HOME counts as unset.
QString filePath();

// The stored value, or an invalid QVariant when the key is absent.
QVariant value(const QString& key);
bool boolValue(const QString& key);
void setValue(const QString& key, const QVariant& value);
void remove(const QString& key);

} // namespace platform::defaults
