#pragma once
// One installed launcher per user: the lock, the hand-off to the running one, and the location
// rule both share with the installed test.

#include <QString>

class CommandLine;

// The descriptor of the held lock file, -1 when this process holds none.
extern int nativeInstanceLock;

// Name of the hand-off notification: the receiver's bundle identifier and ".show-setup".
QString showSetupNotification();
QString receiverBundleIdentifier();
// The session-bus name on which the running installed instance takes links opened elsewhere.
QString linkDeliveryBusName();

// "~/.kestrova-remote", created with mode 0700 where needed.
QString homeStateDirectory();
// The instance lock in it: whoever holds it is the running installed launcher.
QString instanceLockPath();
// A state folder that another user owns or may change is never read nor written: the launcher
// runs without it (unpaired, no instance lock) and its window says why.
bool stateFolderRefused();

// The bundle path of this build's system package ("" when not packaged).
QString packagedBundlePath();
// The link in the binaries folder that starts the packaged copy.
QString packagedLauncherPath();
// The bundle path is exactly that of a non-empty packaged copy.
bool isPackagedLocation(const QString& bundlePath, const QString& packaged = packagedBundlePath());
// A bundle path counts as installed below "/Applications/" or "<home>/Applications/", or when it
// is the packaged copy.
bool isInstalledLocation(const QString& bundlePath, const QString& home,
                         const QString& packaged = packagedBundlePath());

// A launch by the login entry, which starts the launcher with XPC_SERVICE_NAME set to the bundle
// identifier.
bool startedAtLogin();
// Started by the desktop for a request that follows (an Activate or Open call), not by a person.
bool startedForDesktopRequest(const CommandLine& commandLine);

// 1: carry on as the application; 0: another instance holds the lock; -1: no lock could be had.
int claimNativeInstance();
