#pragma once
// The launcher as a member of the desktop: an entry in its menu that is also the handler of its
// link scheme, icons in the desktop's theme, and the way to take all of it away again.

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

// The activation file that starts the launcher when the desktop activates it for a request (see
// desktop_activation.h), where the desktop has one; uninstall removes it.
QString serviceFilePath(const QString& identifier);

struct Outcome {
    bool changed = false; // something was written
    QStringList failures; // paths that could not be written
};

// Writes what is missing or different: the link to the executable, the menu entry, the scheme's
// default handler in mimeapps.list, and the icons; refreshes the desktop's database of entries
// when the entry changed and the tool exists.
Outcome integrate(const Integration& integration);

// For a copy that the system installed with its own menu entry and activation file: takes away
// what a copy in an Applications folder left for this user under the same id, which would hide
// them and may start a copy that is gone. The menu entry goes only when it is exactly as a version
// of the launcher wrote it (one the user changed stays, and a log line names it); the activation
// file that a version wrote, and the link to the executable, go when they lead anywhere but to
// this integration's executable (the link goes itself, its target stays). The desktop and the
// session are told, so that the system's own take effect. The paths removed.
QStringList removeUserLeftovers(const Integration& integration);

// Every file integrate() writes, which removeIntegration() takes away.
QStringList integrationFiles(const QString& identifier);
// Removes those files and the scheme's registration, never following a symbolic link: a link in
// the place of our own folder goes itself. The paths that could not be removed; what was removed
// goes into the list given.
QStringList removeIntegration(const QString& identifier, const QString& scheme,
                              QStringList* removed = nullptr);

} // namespace platform::desktop
