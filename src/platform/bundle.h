#pragma once
// The running application bundle, found from the real path of the executable.

#include <QString>
#include <optional>

namespace platform {

struct Bundle {
    QString bundlePath;
    QString resourcesPath;
    // Contents/MacOS/<CFBundleExecutable> inside a bundle whose Info.plist names it; otherwise the
    // running executable's real path.
    QString executablePath;
    std::optional<QString> identifier;
    // CFBundleExecutable of the bundle's Info.plist, when it names one.
    std::optional<QString> executableName;
    // CFBundleDisplayName: the name a person reads where the system names the application.
    std::optional<QString> displayName;

    // The bundle around an executable at the given real path: <X>.app/Contents/MacOS/<name> gives
    // <X>.app; any other place is a bare executable whose folder stands for both paths.
    static Bundle forExecutable(const QString& executablePath);

    // The bundle of this process, or the one installed in its place (an Overridable<Bundle>).
    static const Bundle& main();
};

// Whether a CFBundleExecutable value names a file inside Contents/MacOS: a name that would lead out
// of it (a path, "." or "..") names none.
bool isExecutableName(const QString& name);

// Reads a top-level string value of an XML property list; none when the file, the key or a
// string value is missing or the file cannot be parsed.
std::optional<QString> infoPlistString(const QString& plistPath, const QString& key);

} // namespace platform
