/*
 * Derives the paths of the running application from its executable and adds the names found in the
 * bundle's Info.plist. Bundle::main() feeds the canonical path of /proc/self/exe to
 * forExecutable(), which checks the folder layout first and calls infoPlistString() only inside a
 * bundle. A property list that is unreadable or not well-formed leaves the optional fields empty
 * and is not reported as an error.
 */
#include "platform/bundle.h"

#include "platform/files.h"
#include "platform/overridable.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace platform {
namespace {

// Info.plist files are a few kilobytes; a larger one is not read.
constexpr qint64 maximumPlistSize = 1024 * 1024;

// Walks the top-level dictionary of the property list: <plist><dict><key/><value/>...</dict>.
std::optional<QString> findTopLevelString(QXmlStreamReader& xml, const QString& key) {
    // Depth counts the open elements: plist is 1, its dict 2, and keys and values 3. Strings
    // inside a nested dict or array lie deeper and can never match.
    int depth = 0;
    bool inTopDict = false;
    QString pendingKey;
    bool havePendingKey = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            if (depth == 2 && name == u"dict") {
                inTopDict = true;
            } else if (inTopDict && depth == 3 && name == u"key") {
                pendingKey = xml.readElementText();
                havePendingKey = true;
                // readElementText() has already consumed the end tag of the key, so the main loop
                // will not see it and the depth goes back from 3 to 2 here.
                --depth;
            } else if (inTopDict && depth == 3) {
                const bool wanted = havePendingKey && pendingKey == key;
                havePendingKey = false;
                if (wanted && name == u"string")
                    return xml.readElementText();
                // The first occurrence of the key decides: a value of another type, such as an
                // integer, ends the search.
                if (wanted)
                    return std::nullopt;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inTopDict = false;
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> infoPlistString(const QString& plistPath, const QString& key) {
    const std::optional<QByteArray> bytes = files::readSmall(plistPath, maximumPlistSize);
    if (!bytes)
        return std::nullopt;
    QXmlStreamReader xml(*bytes);
    auto value = findTopLevelString(xml, key);
    // Reading stops at the match, so this catches errors up to that point, including a child
    // element inside the string.
    if (xml.hasError())
        return std::nullopt;
    return value;
}

Bundle Bundle::forExecutable(const QString& executablePath) {
    Bundle bundle;
    bundle.executablePath = executablePath;
    const QFileInfo executable(executablePath);
    const QString macOSDirectory = executable.absolutePath();
    const QString contents = QFileInfo(macOSDirectory).absolutePath();
    const QString appPath = QFileInfo(contents).absolutePath();
    // For /opt/X.app/Contents/MacOS/x the three folders are /opt/X.app/Contents/MacOS,
    // /opt/X.app/Contents and /opt/X.app.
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
    const QString plist = contents + u"/Info.plist"_qs;
    bundle.identifier = infoPlistString(plist, QStringLiteral("CFBundleIdentifier"));
    bundle.executableName = infoPlistString(plist, QStringLiteral("CFBundleExecutable"));
    // The bundle's executable is the one its Info.plist names: the application executable runs
    // beside it, and the probe and the self-check mean the bundle's. A name that would lead out of
    // Contents/MacOS names none.
    const auto& name = bundle.executableName;
    // A rejected name stays in executableName; only executablePath keeps the path that was passed
    // in.
    if (name && !name->isEmpty() && !name->contains(u'/') && *name != u"." && *name != u"..")
        bundle.executablePath = macOSDirectory + u'/' + *name;
    return bundle;
}

const Bundle& Bundle::main() {
    // The replacement is looked up at every call, while the real bundle is computed once, at the
    // first call that finds no replacement.
    if (const Bundle* replacement = Overridable<Bundle>::replacement())
        return *replacement;
    static const Bundle bundle =
        forExecutable(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    return bundle;
}

} // namespace platform
