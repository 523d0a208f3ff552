#pragma once
// The files that make the launcher a member of a Linux desktop, named and written as
// freedesktop.org desktops read them: the menu entry, the no-space link it starts, the bus's
// service file.

#include "platform/desktop.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::desktop {

// ${XDG_DATA_HOME:-~/.local/share}, a relative value ignored.
QString dataHome();
// Where the menu entry is written.
QString entryPath(const QString& identifier);
// A path without white space that resolves to the installed executable: xdg-open's generic mode
// splits Exec on white space, and the bundle's own path holds spaces. It lies in the data home,
// or in ~/.local/share when the data home's path holds white space; only when both do is it a
// path with spaces, which Exec then quotes.
QString launcherLinkPath(const QString& identifier);
// Every path at which a version of the launcher made that link, the present one first.
QStringList launcherLinkPathsOfEveryVersion(const QString& identifier);
// The entry's text.
QString entryText(const Integration& integration);
// The entry's text as each version of the launcher wrote it, with each of those links.
QStringList entryTextsOfEveryVersion(const Integration& integration);
// The text of the session bus's service file (serviceFilePath), which starts the launcher when a
// desktop activates the entry over D-Bus.
QString serviceFileText(const QString& identifier);

// The file of the entry that a desktop file id ("<name>.desktop") names in the data folders, the
// first one found as the desktop finds it; none when it names no installed entry.
std::optional<QString> installedEntryFile(const QByteArray& desktopFile);
// Whether a desktop file id names an entry installed in the data folders.
bool entryInstalled(const QByteArray& desktopFile);

} // namespace platform::desktop
