#pragma once
// Taking the application away again: "--uninstall" and "--forget-device".

#include <QStringList>

// Where an installed copy stands: the system's Applications folder, then the user's.
QStringList installedLocations();

// The advisory lock that an install copy and an uninstall both hold while they change what is
// installed, "~/.kestrova-remote/install.lock": the later one waits for the earlier to end.
QString installLockPath();
// The hidden name of an install copy until it is complete: ".Kestrova-install-<UUID>.app", the
// UUID in upper case.
bool isTemporaryCopyName(const QString& name);

// Stops a running installed launcher (killing one that does not end in time), removes the
// installed copies and the copies an install left under their hidden name, the menu entry, the
// icons, the link handler and the login entry, and with "--forget-device" the home state
// directory and the user defaults. Prints what it removed; 0 when everything went, 1 (after
// saying what stayed) otherwise. A launcher that cannot be stopped, or an install under way that
// does not end, leaves everything in place; an install lock that cannot be had for another reason
// is named and done without, and a state folder that is not the user's own is left as it is.
int runUninstall(bool forgetDevice);
