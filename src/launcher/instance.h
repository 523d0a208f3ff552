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

// A bundle path counts as installed below "/Applications/" or "<home>/Applications/".
bool isInstalledLocation(const QString& bundlePath, const QString& home);

// A launch by the login entry, which starts the launcher with XPC_SERVICE_NAME set to the bundle
// identifier.
bool startedAtLogin();

// 1: carry on as the application; 0: another instance holds the lock; -1: no lock could be had.
int claimNativeInstance();
