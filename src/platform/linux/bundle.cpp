#include "platform/bundle.h"

#include "base/plist.h"
#include "platform/files.h"
#include "platform/overridable.h"

#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {

// Info.plist files are a few kilobytes; a larger one is not read.
constexpr qint64 maximumPlistSize = 1024 * 1024;

} // namespace

bool isExecutableName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

std::optional<QString> infoPlistString(const QString& plistPath, const QString& key) {
    const std::optional<QByteArray> bytes = files::readSmall(plistPath, maximumPlistSize);
    if (!bytes)
        return std::nullopt;
    return base::plistTopLevelString(*bytes, key);
}

Bundle Bundle::forExecutable(const QString& executablePath) {
    Bundle bundle;
    bundle.executablePath = executablePath;
    const QFileInfo executable(executablePath);
    const QString macOSDirectory = executable.absolutePath();
    const QString contents = QFileInfo(macOSDirectory).absolutePath();
    const QString appPath = QFileInfo(contents).absolutePath();
    const bool insideBundle = QFileInfo(macOSDirectory).fileName() == u"MacOS" &&
                              QFileInfo(contents).fileName() == u"Contents" &&
                              appPath.endsWith(u".app") && appPath != u"/.app";
    if (!insideBundle) {
        bundle.bundlePath = macOSDirectory;
        bundle.resourcesPath = macOSDirectory;
        return bundle;
    }
    bundle.bundlePath = appPath;
    bundle.resourcesPath = contents + u"/Resources"_qs;
    // Read once for all its keys.
    if (const auto plist = files::readSmall(contents + u"/Info.plist"_qs, maximumPlistSize)) {
        bundle.identifier = base::plistTopLevelString(*plist, QStringLiteral("CFBundleIdentifier"));
        bundle.executableName =
            base::plistTopLevelString(*plist, QStringLiteral("CFBundleExecutable"));
        bundle.displayName =
            base::plistTopLevelString(*plist, QStringLiteral("CFBundleDisplayName"));
    }
    // The bundle's executable is the one its Info.plist names: the application executable runs
    // beside it, and the probe and the self-check mean the bundle's. A name that would lead out of
    // Contents/MacOS names none.
    const auto& name = bundle.executableName;
    if (name && isExecutableName(*name))
        bundle.executablePath = macOSDirectory + u'/' + *name;
    return bundle;
}

const Bundle& Bundle::main() {
    if (const Bundle* replacement = Overridable<Bundle>::replacement())
        return *replacement;
    static const Bundle bundle =
        forExecutable(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    return bundle;
}

} // namespace platform
