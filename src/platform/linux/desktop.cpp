#include "platform/desktop.h"

#include "platform/desktop_activation.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/linux/desktop_files.h"
#include "platform/linux/mimeapps_text.h"
#include "platform/linux/small_file.h"
#include "platform/linux/user_text_file.h"
#include "platform/log.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <iterator>
#include <optional>

namespace platform::desktop {
namespace {

// Sizes the desktop's menus, task switchers and settings ask for.
constexpr int iconSizes[] = {48, 64, 128, 256, 512};

QString iconPath(const QString& identifier, int size) {
    return dataHome() + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + identifier +
           u".png"_qs;
}

QString mimeappsPath() {
    return environment::configHome() + u"/mimeapps.list"_qs;
}

QString autostartPath(const QString& identifier) {
    return environment::configHome() + u"/autostart/"_qs + identifier + u".desktop"_qs;
}

// One argument of Exec: quoted when it holds a character the format reserves, with the quoting
// backslashes doubled again because the whole value is itself an escaped string.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped = argument;
    escaped.replace(u'%', u"%%"_qs);
    if (std::none_of(escaped.begin(), escaped.end(), [](QChar c) { return reserved.contains(c); }))
        return escaped;
    QString quoted;
    for (const QChar c : escaped) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u"\\\\"_qs;
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// One argument of a D-Bus service file's Exec, which the bus splits as a shell would: single
// quotes around anything but the plainest path.
QString serviceExecArgument(const QString& argument) {
    const bool plain = std::all_of(argument.begin(), argument.end(), [](QChar c) {
        return c.isLetterOrNumber() || QStringView(u"/._-+,:@").contains(c);
    });
    if (plain)
        return argument;
    QString quoted = argument;
    quoted.replace(u'\'', u"'\\''"_qs);
    return u'\'' + quoted + u'\'';
}

// Keys of the desktop entry format cannot hold line breaks.
QString singleLine(QString text) {
    return text.replace(u'\n', u' ').replace(u'\r', u' ');
}

bool writeIfDifferent(const QString& path, const QByteArray& content, bool* changed) {
    if (files::readSmall(path) == content)
        return true;
    if (!files::createDirectory(QFileInfo(path).absolutePath(), 0755) ||
        !files::writeAtomically(path, content, 0644))
        return false;
    *changed = true;
    return true;
}

bool linkIfDifferent(const QString& link, const QString& target, bool* changed) {
    const QFileInfo existing(link);
    if (existing.isSymLink() && existing.symLinkTarget() == target)
        return true;
    if (!files::createDirectory(existing.absolutePath(), 0700))
        return false;
    QFile::remove(link);
    if (!QFile::link(target, link))
        return false;
    *changed = true;
    return true;
}

// The bundle's own drawing of each size is copied: nothing is decoded or scaled.
QString bundledIcon(const Integration& integration, int size) {
    return size == 512 ? integration.iconFolder + u"/../AppIcon.png"_qs
                       : integration.iconFolder + QStringLiteral("/AppIcon-%1.png").arg(size);
}

bool iconsInPlace(const Integration& integration, bool* changed) {
    for (const int size : iconSizes) {
        const QString path = iconPath(integration.identifier, size);
        if (QFileInfo::exists(path))
            continue;
        const auto icon = files::readSmall(bundledIcon(integration, size));
        if (!icon || !files::createDirectory(QFileInfo(path).absolutePath(), 0755) ||
            !files::writeAtomically(path, *icon, 0644))
            return false;
        *changed = true;
    }
    return true;
}

void refreshEntryDatabase() {
    const QString tool = QStandardPaths::findExecutable(u"update-desktop-database"_qs);
    if (tool.isEmpty())
        return;
    auto child = ChildProcess::create();
    child->executable = tool;
    child->arguments = {u"-q"_qs, dataHome() + u"/applications"_qs};
    child->standardInput = Stream::NullDevice;
    child->standardOutput = Stream::NullDevice;
    child->standardError = Stream::NullDevice;
    child->launchDetached();
}

QString schemeType(const QString& scheme) {
    return u"x-scheme-handler/"_qs + scheme;
}

bool hasWhiteSpace(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The menu entry as each version of the launcher wrote it, oldest first, so that an entry that an
// earlier version left is still known as ours; the last is the one written now. %1 name, %2
// comment, %3 Exec's program, %4 icon, %5 the scheme's MIME type.
constexpr const char* entryTemplates[] = {
    // Started only by its Exec line.
    "[Desktop Entry]\nType=Application\nVersion=1.0\nName=%1\nComment=%2\nExec=%3 %u\nIcon=%4\n"
    "Terminal=false\nCategories=Network;RemoteAccess;\nMimeType=%5;\nStartupNotify=true\n"
    "StartupWMClass=kestrova-connect\n",
    // D-Bus activatable.
    "[Desktop Entry]\nType=Application\nVersion=1.0\nName=%1\nComment=%2\nExec=%3 %u\nIcon=%4\n"
    "Terminal=false\nCategories=Network;RemoteAccess;\nMimeType=%5;\nStartupNotify=true\n"
    "StartupWMClass=kestrova-connect\nDBusActivatable=true\n",
};

// The session bus's service file, likewise: %1 the bus name, %2 the program, %3 its argument.
constexpr const char* serviceTemplates[] = {
    "[D-BUS Service]\nName=%1\nExec=%2 %3\n",
};

QString linkIn(const QString& folder, const QString& identifier) {
    return folder + u'/' + identifier + u"/kestrova-connect"_qs;
}

// The entry's text from one template, the program being the link at that path. One pass of
// arg(): a name holding "%2" stays as it is.
QString entryFrom(const char* entryTemplate, const Integration& integration, const QString& link) {
    return QString::fromUtf8(entryTemplate)
        .arg(singleLine(integration.name), singleLine(integration.comment), execArgument(link),
             integration.identifier, schemeType(integration.scheme));
}

QString serviceFrom(const char* serviceTemplate, const QString& identifier, const QString& link) {
    return QString::fromUtf8(serviceTemplate)
        .arg(identifier, serviceExecArgument(link),
             QString::fromLatin1(desktop_activation::activatedFlag));
}

} // namespace

QString dataHome() {
    return environment::dataHome();
}

QString entryPath(const QString& identifier) {
    return dataHome() + u"/applications/"_qs + identifier + u".desktop"_qs;
}

QString launcherLinkPath(const QString& identifier) {
    const QString inDataHome = linkIn(dataHome(), identifier);
    if (!hasWhiteSpace(inDataHome))
        return inDataHome;
    const QString inDefaultDataHome = linkIn(environment::home() + u"/.local/share"_qs, identifier);
    return hasWhiteSpace(inDefaultDataHome) ? inDataHome : inDefaultDataHome;
}

QStringList launcherLinkPathsOfEveryVersion(const QString& identifier) {
    QStringList paths = {launcherLinkPath(identifier)};
    if (!paths.contains(linkIn(dataHome(), identifier)))
        paths << linkIn(dataHome(), identifier);
    return paths;
}

QString entryText(const Integration& integration) {
    return entryFrom(entryTemplates[std::size(entryTemplates) - 1], integration,
                     launcherLinkPath(integration.identifier));
}

QStringList entryTextsOfEveryVersion(const Integration& integration) {
    QStringList texts;
    for (const QString& link : launcherLinkPathsOfEveryVersion(integration.identifier)) {
        for (const char* entryTemplate : entryTemplates)
            texts << entryFrom(entryTemplate, integration, link);
    }
    return texts;
}

QString serviceFilePath(const QString& identifier) {
    return dataHome() + u"/dbus-1/services/"_qs + identifier + u".service"_qs;
}

QString serviceFileText(const QString& identifier) {
    return serviceFrom(serviceTemplates[std::size(serviceTemplates) - 1], identifier,
                       launcherLinkPath(identifier));
}

std::optional<QString> installedEntryFile(const QByteArray& desktopFile) {
    if (!desktopFile.endsWith(".desktop") || desktopFile.contains('/'))
        return std::nullopt;
    // A desktop file id stands for a path below applications/ with each '/' written as '-', so a
    // '-' may also be a folder's end: only folders that exist are tried.
    const std::function<std::optional<QString>(const QString&, const QString&)> foundBelow =
        [&](const QString& folder, const QString& rest) -> std::optional<QString> {
        if (QFileInfo(folder + u'/' + rest).isFile())
            return folder + u'/' + rest;
        for (qsizetype dash = rest.indexOf(u'-'); dash > 0; dash = rest.indexOf(u'-', dash + 1)) {
            const QString subfolder = folder + u'/' + rest.left(dash);
            if (!QFileInfo(subfolder).isDir())
                continue;
            if (auto found = foundBelow(subfolder, rest.mid(dash + 1)))
                return found;
        }
        return std::nullopt;
    };
    const QString name = QFile::decodeName(desktopFile);
    for (const QString& folder : environment::dataFolders()) {
        if (auto found = foundBelow(folder + u"/applications"_qs, name))
            return found;
    }
    return std::nullopt;
}

bool entryInstalled(const QByteArray& desktopFile) {
    return installedEntryFile(desktopFile).has_value();
}

namespace {

bool becomeDefaultHandler(const QString& identifier, const QString& scheme, bool* changed) {
    const QByteArray type = schemeType(scheme).toUtf8();
    const QByteArray desktopFile = identifier.toUtf8() + ".desktop";
    const QString advice = u"add the line %1=%2 to its [Default Applications] group"_qs.arg(
        QString::fromUtf8(type), QString::fromUtf8(desktopFile));
    const std::unique_ptr<LineEdit> setDefault =
        defaultApplicationEdit(type, desktopFile, entryInstalled);
    return editUserFile(mimeappsPath(), *setDefault, advice, changed);
}

bool stopBeingAHandler(const QString& identifier, const QString& scheme) {
    const QByteArray type = schemeType(scheme).toUtf8();
    const QByteArray desktopFile = identifier.toUtf8() + ".desktop";
    const QString advice = u"take %1 out of its %2 lines"_qs.arg(QString::fromUtf8(desktopFile),
                                                                 QString::fromUtf8(type));
    const std::unique_ptr<LineEdit> removeOurs = applicationRemoval(type, desktopFile);
    bool changed = false;
    return editUserFile(mimeappsPath(), *removeOurs, advice, &changed);
}

} // namespace

Outcome integrate(const Integration& integration) {
    Outcome outcome;
    const QString link = launcherLinkPath(integration.identifier);
    if (!linkIfDifferent(link, integration.executable, &outcome.changed))
        outcome.failures << link;
    bool entryChanged = false;
    const QString entry = entryPath(integration.identifier);
    if (!writeIfDifferent(entry, entryText(integration).toUtf8(), &entryChanged))
        outcome.failures << entry;
    const QString service = serviceFilePath(integration.identifier);
    bool serviceChanged = false;
    if (!writeIfDifferent(service, serviceFileText(integration.identifier).toUtf8(),
                          &serviceChanged))
        outcome.failures << service;
    if (serviceChanged)
        desktop_activation::announceServiceFiles();
    if (!becomeDefaultHandler(integration.identifier, integration.scheme, &outcome.changed))
        outcome.failures << mimeappsPath();
    if (!iconsInPlace(integration, &outcome.changed))
        outcome.failures << iconPath(integration.identifier, iconSizes[0]);
    if (entryChanged)
        refreshEntryDatabase();
    outcome.changed = outcome.changed || entryChanged || serviceChanged;
    return outcome;
}

namespace {

// What stands at the path, byte for byte, when it is a regular file and no link.
std::optional<QByteArray> ownFileText(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    return files::readSmall(path);
}

bool leadsTo(const QString& link, const QString& executable) {
    return files::canonicalPath(link) == files::canonicalPath(executable);
}

// The entry goes when it is exactly as a version wrote it: a copy that the user adjusted (another
// name, hidden from the menu, a line of their own) is theirs, and stays.
bool removeEntryIfOurs(const Integration& integration, QStringList* removed) {
    const QString entry = entryPath(integration.identifier);
    if (files::isAbsent(entry))
        return false;
    const std::optional<QByteArray> text = ownFileText(entry);
    const QStringList ours = entryTextsOfEveryVersion(integration);
    if (!text || std::none_of(ours.cbegin(), ours.cend(),
                              [&](const QString& our) { return our.toUtf8() == *text; })) {
        logLine(u"Connect left %1 as it is: it is not an entry as Connect wrote it, and while it "
                "stands the desktop shows it instead of the system's entry"_qs.arg(entry));
        return false;
    }
    if (files::removeWithoutFollowing(entry) != files::Removal::Removed)
        return false;
    *removed << entry;
    return true;
}

// Ours when it is exactly as a version wrote it; then the link it starts is the one returned.
std::optional<QString> linkOfOurServiceFile(const QString& service, const QString& identifier) {
    const std::optional<QByteArray> text = ownFileText(service);
    if (!text)
        return std::nullopt;
    for (const QString& link : launcherLinkPathsOfEveryVersion(identifier)) {
        for (const char* serviceTemplate : serviceTemplates) {
            if (*text == serviceFrom(serviceTemplate, identifier, link).toUtf8())
                return link;
        }
    }
    return std::nullopt;
}

// The service file goes when a version wrote it and the link it starts leads elsewhere than to
// this executable (or nowhere, its copy gone).
bool removeServiceFileLeadingElsewhere(const Integration& integration, QStringList* removed) {
    const QString service = serviceFilePath(integration.identifier);
    if (files::isAbsent(service))
        return false;
    const std::optional<QString> link = linkOfOurServiceFile(service, integration.identifier);
    if (!link) {
        logLine(u"Connect left %1 as it is: it is not a service file as Connect wrote it, and "
                "while it stands the session bus starts what it names instead of the system's "
                "service"_qs.arg(service));
        return false;
    }
    if (leadsTo(*link, integration.executable) ||
        files::removeWithoutFollowing(service) != files::Removal::Removed)
        return false;
    *removed << service;
    return true;
}

// Each link to the executable that a version made goes itself, its target staying, when it leads
// elsewhere than to this executable; its folder goes with it when nothing else is left there.
void removeLinksLeadingElsewhere(const Integration& integration, QStringList* removed) {
    for (const QString& link : launcherLinkPathsOfEveryVersion(integration.identifier)) {
        const QFileInfo folder(QFileInfo(link).absolutePath());
        // A folder of ours that is a link of the user's is not followed.
        if (folder.isSymLink() || !QFileInfo(link).isSymLink() ||
            leadsTo(link, integration.executable))
            continue;
        if (files::removeWithoutFollowing(link) == files::Removal::Removed)
            *removed << link;
        QDir().rmdir(folder.filePath());
    }
}

} // namespace

QStringList removeUserLeftovers(const Integration& integration) {
    QStringList removed;
    const bool entryRemoved = removeEntryIfOurs(integration, &removed);
    if (removeServiceFileLeadingElsewhere(integration, &removed))
        desktop_activation::announceServiceFiles();
    removeLinksLeadingElsewhere(integration, &removed);
    if (entryRemoved)
        refreshEntryDatabase();
    return removed;
}

QStringList integrationFiles(const QString& identifier) {
    QStringList paths = {entryPath(identifier), launcherLinkPath(identifier),
                         autostartPath(identifier)};
    for (const int size : iconSizes)
        paths << iconPath(identifier, size);
    return paths;
}

QStringList removeIntegration(const QString& identifier, const QString& scheme,
                              QStringList* removed) {
    QStringList failures;
    for (const QString& path : integrationFiles(identifier)) {
        // The link to the executable stands in a folder of ours, which is not followed either;
        // that folder lies in the data home or, when it holds white space, in ~/.local/share.
        const bool inOwnFolder = path == launcherLinkPath(identifier);
        const QString folder = QFileInfo(path).absolutePath();
        const QString name = QFileInfo(path).fileName();
        QString reached;
        const files::Removal removal = files::removeBelow(
            inOwnFolder ? QFileInfo(folder).absolutePath() : folder,
            inOwnFolder ? identifier + u'/' + name : name, &reached, files::Extent::FileOrLink);
        if (removal == files::Removal::Failed)
            failures << path;
        else if (removal == files::Removal::Removed && removed)
            *removed << reached;
    }
    QDir().rmdir(QFileInfo(launcherLinkPath(identifier)).absolutePath());
    if (!files::isAbsent(mimeappsPath()) && !stopBeingAHandler(identifier, scheme))
        failures << mimeappsPath();
    refreshEntryDatabase();
    return failures;
}

} // namespace platform::desktop
