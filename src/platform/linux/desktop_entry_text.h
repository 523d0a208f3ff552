#pragma once
// Reading the text of another program's desktop entry: bytes in, what it declares out. Any bytes
// at all may stand there (every package and user writes these files).

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace platform::desktop {

// The MIME types that the entry's MimeType key declares in its [Desktop Entry] group, in order;
// the last such key counts, as GLib reads it. Empty when there is none.
QByteArrayList declaredMimeTypes(const QByteArray& entry);

// Whether the desktop's default entry for folders may be started to show one. A web browser (an
// entry that declares http or https links) may only when it declares folders itself, or when the
// user made it their default for folders: xdg-open hands a folder that nothing else takes to the
// browser, which shows it as a page of links and is no file manager. Any other entry may.
bool countsAsFolderViewer(const QByteArray& entry, bool userDefaultForFolders);

} // namespace platform::desktop
