#pragma once
// The launcher as a member of the Linux desktop: a menu entry that is also the handler of its
// link scheme, icons in the desktop's theme, and the way to take all of it away again.

#include <QString>
#include <QStringList>

namespace platform::desktop {

struct Integration {
    QString identifier; // the bundle identifier: names the entry, the icon and the folder
    QString name;       // shown in the menu
    QString comment;    // shown as the entry's description
    QString executable; // the installed executable
    QString iconFolder; // the bundle's icon at each size: AppIcon-<N>.png, and ../AppIcon.png (512)
    QString scheme;     // the link scheme the entry handles
};

// ${XDG_DATA_HOME:-~/.local/share}
QString dataHome();
// Where the menu entry is written.
QString entryPath(const QString& identifier);
// A path without white space that resolves to the installed executable: xdg-open's generic mode
// splits Exec on white space, and the bundle's own path holds spaces.
QString launcherLinkPath(const QString& identifier);
// The entry's text.
QString entryText(const Integration& integration);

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
// Removes those files and the scheme's registration; the paths that could not be removed.
QStringList removeIntegration(const QString& identifier, const QString& scheme);

// The default handler of a MIME type or scheme ("x-scheme-handler/<scheme>") in a mimeapps.list
// text, as xdg-mime sets it: the text with that one entry set, everything else kept.
QString withDefaultApplication(const QString& mimeappsText, const QString& mimeType,
                               const QString& desktopFile);
// The text without that entry, when it still names the desktop file.
QString withoutDefaultApplication(const QString& mimeappsText, const QString& mimeType,
                                  const QString& desktopFile);

} // namespace platform::desktop
