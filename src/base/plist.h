#pragma once
// Reading an XML property list (Info.plist) from its bytes. OS-neutral; QtCore only.

#include <QByteArray>
#include <QString>
#include <optional>

namespace base {

// A top-level string value of the property list; none when the key or a string value is missing
// or the bytes cannot be parsed.
std::optional<QString> plistTopLevelString(const QByteArray& bytes, const QString& key);

} // namespace base
