#pragma once
// The launcher as a member of the Linux desktop: a menu entry that is also the handler of its
// link scheme, icons in the desktop's theme, and the way to take all of it away again.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform::desktop {

struct Integration {
    QString identifier; // the bundle identifier: names the entry, the icon and the folder
    QString name;       // shown in the menu
    QString comment;    // shown as the entry's description
    QString executable; // the installed executable
    QString iconFolder; // the bundle's icon at each size: AppIcon-<N>.png, and ../AppIcon.png (512)
    QString scheme;     // the link scheme the entry handles
};

// ${XDG_DATA_HOME:-~/.local/share}, a relative value ignored.
QString dataHome();
// Where the menu entry is written.
QString entryPath(const QString& identifier);
// A path without white space that resolves to the installed executable: xdg-open's generic mode
// splits Exec on white space, and the bundle's own path holds spaces. It lies in the data home,
// or in ~/.local/share when the data home's path holds white space; only when both do is it a
// path with spaces, which Exec then quotes.
QString launcherLinkPath(const QString& identifier);
// The entry's text.
QString entryText(const Integration& integration);
// The session bus's service file beside the entry, which starts the launcher when a desktop
// activates the entry over D-Bus, and its text.
QString serviceFilePath(const QString& identifier);
QString serviceFileText(const QString& identifier);

struct Outcome {
    bool changed = false; // something was written
    QStringList failures; // paths that could not be written
};

// Writes what is missing or different: the link to the executable, the menu entry, the scheme's
// default handler in mimeapps.list, and the icons; refreshes the desktop's database of entries
// when the entry changed and the tool exists.
Outcome integrate(const Integration& integration);

// Removes the per-user menu entry of that id when it is a file that starts our no-space link, as
// integrate() wrote it (a link, or an entry of the user's own, is left alone); true when one was
// removed.
bool removeUserEntry(const QString& identifier);

// Every file integrate() writes, which removeIntegration() takes away.
QStringList integrationFiles(const QString& identifier);
// Removes those files and the scheme's registration, never following a symbolic link: a link in
// the place of our own folder goes itself. The paths that could not be removed; what was removed
// goes into the list given.
QStringList removeIntegration(const QString& identifier, const QString& scheme,
                              QStringList* removed = nullptr);

// Whether a desktop file id ("<name>.desktop") names an entry installed in the data folders.
bool entryInstalled(const QByteArray& desktopFile);

} // namespace platform::desktop
