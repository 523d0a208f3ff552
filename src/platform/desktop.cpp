/*
 * Installs the launcher for one user under the data and configuration folders, and removes it
 * again. integrate() and removeIntegration() build their paths with the same helpers, so that what
 * one writes the other finds. The edits of mimeapps.list are pure text functions, and the callers
 * read the file before and write it after. Files are written only when their content differs,
 * which makes a repeated integrate() cheap and lets it report whether it changed something.
 */
#include "platform/desktop.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace platform::desktop {
namespace {

// Sizes the desktop's menus, task switchers and settings ask for.
constexpr int iconSizes[] = {48, 64, 128, 256, 512};

QString iconPath(const QString& identifier, int size) {
    // The size fills both places, so 48 gives 48x48. arg() applies to the literal alone, so a
    // percent sign in the data folder or the identifier is not taken for a placeholder.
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
    // A single percent sign would start a field code such as %u. It is not among the reserved
    // characters, so /a%b becomes /a%%b without quotes.
    escaped.replace(u'%', u"%%"_qs);
    if (std::none_of(escaped.begin(), escaped.end(), [](QChar c) { return reserved.contains(c); }))
        return escaped;
    QString quoted;
    for (const QChar c : escaped) {
        // For /a$b the file holds "/a\\$b": unescaping the value leaves one backslash, which then
        // escapes the dollar sign inside the quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u"\\\\"_qs;
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

// Keys of the desktop entry format cannot hold line breaks.
QString singleLine(QString text) {
    // A line break left in a name would start a new line of the entry and could add a key of its
    // own.
    return text.replace(u'\n', u' ').replace(u'\r', u' ');
}

// An absent or unreadable file compares unequal even to empty content and is therefore written.
// The flag is only ever set to true, so several calls can share one.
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
    // QFile::link() does not replace what is there, so an old link or file must go first. The
    // result needs no check: if something stays, link() fails.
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

// An icon that exists is kept without comparing its content. The first failure ends the loop, and
// the icons written before it stay.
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

// Best effort: without the tool nothing happens, and the callers learn nothing of how the run
// went.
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

} // namespace

QString dataHome() {
    const QString data = environment::variable("XDG_DATA_HOME");
    return data.isEmpty() ? environment::home() + u"/.local/share"_qs : data;
}

QString entryPath(const QString& identifier) {
    return dataHome() + u"/applications/"_qs + identifier + u".desktop"_qs;
}

QString launcherLinkPath(const QString& identifier) {
    return dataHome() + u'/' + identifier + u"/kestrova-connect"_qs;
}

// Exec names the launcher link rather than the executable, so the entry stays the same when the
// executable moves and only the link is renewed. removeUserEntry() searches for this exact Exec
// line, so the two must change together. The %u is added after execArgument(), which would
// otherwise double its percent sign.
QString entryText(const Integration& integration) {
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name="_qs +
           singleLine(integration.name) + u"\nComment="_qs + singleLine(integration.comment) +
           u"\nExec="_qs + execArgument(launcherLinkPath(integration.identifier)) +
           u" %u\nIcon="_qs + integration.identifier +
           u"\nTerminal=false\n"
           "Categories=Network;RemoteAccess;\n"
           "MimeType="_qs +
           schemeType(integration.scheme) +
           u";\n"
           "StartupNotify=true\n"
           "StartupWMClass=kestrova-connect\n"_qs;
}

namespace {

QString keyOf(const QString& line) {
    return line.section(u'=', 0, 0).trimmed();
}

// The lines of a mimeapps.list text, and where the default-applications entry of a type stands.
struct MimeappsLines {
    explicit MimeappsLines(const QString& text, const QString& mimeType) {
        lines = text.split(u'\n');
        // Text that ends in a line break splits into a last empty piece. It is dropped here and
        // text() adds the break again, so "a\n" comes back as "a\n" and not with a blank line
        // more.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        bool inDefaults = false;
        for (qsizetype at = 0; at < lines.size(); ++at) {
            const QString line = lines.at(at).trimmed();
            if (line.startsWith(u'[')) {
                // Any other group header ends the search, so the same type listed under another
                // group is not taken for the default.
                inDefaults = line == defaultsGroup;
                if (inDefaults)
                    groupAt = at;
            } else if (inDefaults && entryAt < 0 && keyOf(line) == mimeType) {
                entryAt = at;
            }
        }
    }
    QString text() const { return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n'; }

    static inline const QString defaultsGroup = u"[Default Applications]"_qs;
    QStringList lines;
    qsizetype groupAt = -1;
    qsizetype entryAt = -1;
};

} // namespace

// Replaces the type's line, or inserts one right below the group header, or appends header and
// line. Empty text takes the last way and yields the two lines "[Default Applications]" and
// type=file. Applied to its own result it changes nothing, so a second integrate() does not
// rewrite the file.
QString withDefaultApplication(const QString& mimeappsText, const QString& mimeType,
                               const QString& desktopFile) {
    MimeappsLines mimeapps(mimeappsText, mimeType);
    const QString entry = mimeType + u'=' + desktopFile;
    if (mimeapps.entryAt >= 0)
        mimeapps.lines[mimeapps.entryAt] = entry;
    else if (mimeapps.groupAt >= 0)
        mimeapps.lines.insert(mimeapps.groupAt + 1, entry);
    else
        mimeapps.lines << MimeappsLines::defaultsGroup << entry;
    return mimeapps.text();
}

QString withoutDefaultApplication(const QString& mimeappsText, const QString& mimeType,
                                  const QString& desktopFile) {
    MimeappsLines mimeapps(mimeappsText, mimeType);
    if (mimeapps.entryAt < 0)
        return mimeappsText;
    const QString value = mimeapps.lines.at(mimeapps.entryAt).section(u'=', 1);
    // Whole names are compared, so xa.desktop does not count as a.desktop. Returning the text as
    // it came means that the caller finds no difference and writes nothing.
    if (!value.split(u';', Qt::SkipEmptyParts).contains(desktopFile))
        return mimeappsText; // the user chose another handler since
    mimeapps.lines.removeAt(mimeapps.entryAt);
    return mimeapps.text();
}

// Each step runs even when an earlier one failed, and the failures are collected.
Outcome integrate(const Integration& integration) {
    Outcome outcome;
    const QString link = launcherLinkPath(integration.identifier);
    if (!linkIfDifferent(link, integration.executable, &outcome.changed))
        outcome.failures << link;
    // Kept apart from outcome.changed because only a changed entry calls for a refresh of the
    // database; the two are joined at the end.
    bool entryChanged = false;
    const QString entry = entryPath(integration.identifier);
    if (!writeIfDifferent(entry, entryText(integration).toUtf8(), &entryChanged))
        outcome.failures << entry;
    const QString mimeapps = mimeappsPath();
    const QString current = QString::fromUtf8(files::readSmall(mimeapps).value_or(QByteArray()));
    const QString wanted = withDefaultApplication(current, schemeType(integration.scheme),
                                                  integration.identifier + u".desktop"_qs);
    // This test must come first: writeAtomically() renames its file over whatever stands at the
    // path, which would replace a FIFO or a device.
    if (files::isPresentButNotRegular(mimeapps) ||
        !writeIfDifferent(mimeapps, wanted.toUtf8(), &outcome.changed))
        outcome.failures << mimeapps;
    // iconsInPlace() does not tell which size failed, so the path of the 48 pixel icon stands for
    // all of them.
    if (!iconsInPlace(integration, &outcome.changed))
        outcome.failures << iconPath(integration.identifier, iconSizes[0]);
    if (entryChanged)
        refreshEntryDatabase();
    outcome.changed = outcome.changed || entryChanged;
    return outcome;
}

bool removeUserEntry(const QString& identifier) {
    const QString entry = entryPath(identifier);
    // isFile() follows links and is true for a link to a file, hence the second test.
    if (!QFileInfo(entry).isFile() || QFileInfo(entry).isSymLink())
        return false;
    // Ours when it starts our link: a copy of the system entry that the user adjusted is theirs.
    const QString ourExec =
        u"\nExec="_qs + execArgument(launcherLinkPath(identifier)) + u" %u\n"_qs;
    const auto text = files::readSmall(entry);
    // The search text begins and ends with a line break, so an Exec line with further arguments
    // does not match.
    if (!text || !QString::fromUtf8(*text).contains(ourExec) || !QFile::remove(entry))
        return false;
    refreshEntryDatabase();
    return true;
}

QStringList integrationFiles(const QString& identifier) {
    // The autostart entry is listed although integrate() does not write it. mimeapps.list is left
    // out because it also holds the user's other choices; removeIntegration() edits it instead.
    QStringList paths = {entryPath(identifier), launcherLinkPath(identifier),
                         autostartPath(identifier)};
    for (const int size : iconSizes)
        paths << iconPath(identifier, size);
    return paths;
}

QStringList removeIntegration(const QString& identifier, const QString& scheme) {
    QStringList failures;
    for (const QString& path : integrationFiles(identifier)) {
        // isAbsent() does not follow links, so a launcher link whose executable is already gone
        // still counts as present and is removed.
        if (!files::isAbsent(path) && !QFile::remove(path))
            failures << path;
    }
    // Must follow the loop: rmdir() takes only an empty folder, and the launcher link was inside.
    // Other content keeps the folder, which is no failure.
    QDir().rmdir(QFileInfo(launcherLinkPath(identifier)).absolutePath());
    const QString mimeapps = mimeappsPath();
    // Without this test an absent mimeapps.list would be created as an empty file.
    if (const auto current = files::readSmall(mimeapps)) {
        const QString wanted = withoutDefaultApplication(
            QString::fromUtf8(*current), schemeType(scheme), identifier + u".desktop"_qs);
        bool changed = false;
        if (!writeIfDifferent(mimeapps, wanted.toUtf8(), &changed))
            failures << mimeapps;
    }
    refreshEntryDatabase();
    return failures;
}

} // namespace platform::desktop
