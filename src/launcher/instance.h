#pragma once
// One installed launcher per user: the lock, the hand-off to the running one, and the location
// rule both share with the installed test.

#include <QString>

// The descriptor of the held lock file, -1 when this process holds none.
extern int nativeInstanceLock;

// Name of the hand-off notification: the receiver's bundle identifier and ".show-setup".
QString showSetupNotification();
QString receiverBundleIdentifier();
// The session-bus name on which the running installed instance takes links opened elsewhere.
QString linkDeliveryBusName();

// "~/.kestrova-remote", created with mode 0700 where needed.
QString homeStateDirectory();
// A state folder that another user owns or may change is never read nor written: the launcher
// runs without it (unpaired, no instance lock) and its window says why.
bool stateFolderRefused();

// A bundle path counts as installed below "/Applications/" or "<home>/Applications/", compared
// as given and with symbolic links resolved on both sides.
bool isInstalledLocation(const QString& bundlePath, const QString& home);

// A launch by the login entry, which starts the launcher with XPC_SERVICE_NAME set to the bundle
// identifier.
bool startedAtLogin();

// 1: carry on as the application; 0: another instance holds the lock; -1: no lock could be had.
int claimNativeInstance();
