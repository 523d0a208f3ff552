#pragma once
// Whether a folder may hold the launcher's state: the device link, the kept consent, the lock.
// Plain C++ and POSIX, so that the probe can ask too.

#include <string>

namespace platform::state_folder {

enum class Standing {
    Absent,           // nothing there yet: it may be created
    Usable,           // a folder of this user that nobody else can change
    NotAFolder,       // something else stands there
    NotOwned,         // another user owns it
    WritableByOthers, // its group or everyone may change what it holds
};

// The standing of what is at the path, following symbolic links.
Standing standingOf(const std::string& path);

// A folder that another user owns or may change could hand the launcher a planted device link
// or consent, or take what it writes: it is never read nor written.
inline bool isRefused(Standing standing) {
    return standing != Standing::Absent && standing != Standing::Usable;
}

// The name of the state folder in the home, shared with the receiver.
inline constexpr const char* folderName = ".kestrova-remote";

// "$HOME/.kestrova-remote".
std::string homeStateFolder();

} // namespace platform::state_folder
