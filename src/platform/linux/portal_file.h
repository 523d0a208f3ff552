#pragma once
// The kept portal consent, `~/.kestrova-remote/portal.json`, shared with the receiver. Both edit
// it the same way: holding an exclusive flock on `portal.json.lock` beside it from the reading
// to the rename of the new file, and keeping every member they do not own as it is written.

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace platform::portal_file {

// The lock that serializes every read-modify-write of the file at that path.
QString lockPathOf(const QString& portalFile);

// The object with its member `name` set to the string `token`: every other member stays as
// written, byte for byte, in its order; earlier members of that name go. None when the content
// is not one JSON object.
std::optional<std::string> withToken(std::string_view content, std::string_view name,
                                     std::string_view token);

// Keeps the token under its name in the file at that path, under the lock. A file that cannot
// be read whole as an object is first moved aside (`portal.json.unreadable-<time>`, kept), and the
// log says so; a symbolic link is written through to its target, which keeps its mode (a new
// file is 0600). Nothing is read or written in a folder that is not the user's own (see
// platform/state_folder.h). False when nothing was written.
bool keepToken(const QString& portalFile, const QString& name, const QString& token);

} // namespace platform::portal_file
