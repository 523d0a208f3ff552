#include "platform/linux/desktop_entry_text.h"

namespace platform::desktop {
namespace {

bool isGroupHeader(const QByteArray& line) {
    return line.startsWith('[');
}

// The value of a "Key=Value" line whose key is exactly the one given (a localized "Key[de]" is
// another key); none for any other line. White space around the '=' does not count.
std::optional<QByteArray> valueOf(const QByteArray& line, const QByteArray& key) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0 || line.left(equals).trimmed() != key)
        return std::nullopt;
    return line.mid(equals + 1).trimmed();
}

} // namespace

QByteArrayList declaredMimeTypes(const QByteArray& entry) {
    QByteArrayList types;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : entry.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (isGroupHeader(line)) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto value = inMainGroup ? valueOf(line, "MimeType") : std::nullopt;
        if (!value)
            continue;
        types.clear();
        for (const QByteArray& part : value->split(';')) {
            if (!part.trimmed().isEmpty())
                types << part.trimmed();
        }
    }
    return types;
}

bool countsAsFolderViewer(const QByteArray& entry, bool userDefaultForFolders) {
    const QByteArrayList types = declaredMimeTypes(entry);
    const bool webBrowser =
        types.contains("x-scheme-handler/http") || types.contains("x-scheme-handler/https");
    return !webBrowser || types.contains("inode/directory") || userDefaultForFolders;
}

} // namespace platform::desktop
