#pragma once
// A text file of the user's own (mimeapps.list), edited line by line: read twice, piece by piece,
// and replaced by a file written the same way, so that a file of megabytes never stands in the
// launcher's memory, let alone twice.

#include "platform/linux/mimeapps_text.h"

#include <QString>

namespace platform::desktop {

// Every byte of the user's must survive: the file is changed only when it could be read whole (up
// to 16 MiB), where its symbolic links lead (a dotfile manager keeps it as a link into a
// repository), atomically and with the mode it had. A file that cannot be changed is left as it
// stands, and the log says what the user could do instead (`advice`). True when the file holds
// the edit now; `changed` when this call wrote it.
bool editUserFile(const QString& path, LineEdit& edit, const QString& advice, bool* changed);

} // namespace platform::desktop
