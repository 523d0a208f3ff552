/*
 * Answers every question from the live process environment and caches nothing, so a changed
 * variable shows at the next call. The folder functions build on variable(), which returns an
 * empty string for unset and empty alike; hasVariable() tells the two apart.
 */
#include "platform/environment.h"

#include <QDir>
#include <QProcessEnvironment>
#include <cstdlib>

namespace platform::environment {
namespace {

// The variable's value when it names an absolute path; otherwise the fallback.
QString absoluteOr(const char* name, const QString& fallback) {
    const QString value = variable(name);
    // An empty string is not an absolute path, so unset, empty and relative values all give the
    // fallback.
    return QDir::isAbsolutePath(value) ? value : fallback;
}

} // namespace

QString home() {
    return variable("HOME");
}

QString configHome() {
    return absoluteOr("XDG_CONFIG_HOME", home() + u"/.config"_qs);
}

QString dataHome() {
    return absoluteOr("XDG_DATA_HOME", home() + u"/.local/share"_qs);
}

QStringList dataFolders() {
    QStringList folders = {dataHome()};
    const QString listed = variable("XDG_DATA_DIRS");
    for (const QString& folder : listed.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    // Only the data home is in the list when XDG_DATA_DIRS is unset or names no absolute folder.
    if (folders.size() == 1)
        folders << u"/usr/local/share"_qs << u"/usr/share"_qs;
    return folders;
}

QString variable(const char* name) {
    return QString::fromLocal8Bit(std::getenv(name));
}

bool hasVariable(const char* name) {
    return std::getenv(name) != nullptr;
}

QStringList all() {
    return QProcessEnvironment::systemEnvironment().toStringList();
}

} // namespace platform::environment
