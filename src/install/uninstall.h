#pragma once
// Taking the application away again: "--uninstall" and "--forget-device".

#include <QStringList>

// Where an installed copy stands: the system's Applications folder, then the user's.
QStringList installedLocations();

// Stops a running installed launcher, removes the installed copies, the menu entry, the icons,
// the link handler and the login entry, and with "--forget-device" the home state directory.
// Prints what it removed; 0 when everything went, 1 (after saying what stayed) otherwise.
int runUninstall(bool forgetDevice);
