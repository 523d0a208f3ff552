#pragma once
// Where the privacy answers come from on Linux: a privacy file when there is one; otherwise
// everything in an X11 session, the consent kept from the desktop portal in a Wayland session,
// and nothing elsewhere. Plain C++ and POSIX, for the probe.

#include "platform/permissions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::permissions {

// Where the privacy answers of this user are kept when a file fixes them.
std::string privacyFilePath();
// Where the consent that the desktop portal granted is kept, as restore tokens:
// {"screen_cast": "<token>", "remote_desktop": "<token>"}. The receiver restores its sessions
// with them and writes back the new token each restore hands out.
std::string portalFilePath();
// The receiver keeps members of its own in that file: it is read up to the small-file limit.
inline constexpr std::size_t maximumPortalFileSize = 1024 * 1024;

// A Wayland session, where only the desktop portal grants screen capture and input.
bool isWaylandSession();
// What the answers without a privacy file depend on in the environment.
std::string sessionKey();

// What kept portal consent grants: the screen with either token, control with a remote-desktop
// token; a token is a non-empty string, and of a repeated name the last one counts.
Answers portalAnswersOf(std::string_view content);

} // namespace platform::permissions
