#pragma once
// Editing the text of mimeapps.list, the user's choice of handlers: bytes in, bytes out, every
// byte that is not ours kept.

#include <QByteArray>
#include <QByteArrayList>
#include <functional>

namespace platform::desktop {

using EntryTest = std::function<bool(const QByteArray& desktopFile)>;

// mimeapps.list bytes with the desktop file made the default handler of a MIME type or scheme
// ("x-scheme-handler/<scheme>"), as xdg-mime sets it, but only where the type has no default yet,
// or its default names the desktop file or only entries that are no longer installed: a handler
// the user chose stays. Every other byte (lines, groups, comments, line endings, text that is
// not UTF-8) is kept as it was; unchanged bytes when there is nothing to do.
QByteArray withDefaultApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                                  const QByteArray& desktopFile, const EntryTest& installed);
// The desktop files that the [Default Applications] lines of the type name, in order.
QByteArrayList defaultApplications(const QByteArray& mimeapps, const QByteArray& mimeType);
// The bytes with the desktop file taken out of the type's default and added handlers: a line
// that names only it goes, a line that names others too keeps them.
QByteArray withoutApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                              const QByteArray& desktopFile);

} // namespace platform::desktop
