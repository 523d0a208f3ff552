/*
 * Builds the user's language list from the locale variables: the entries of LANGUAGE first, then
 * the first non-empty one of LC_ALL, LC_MESSAGES and LANG.
 */
#include "platform/languages.h"

#include "platform/environment.h"

namespace platform::languages {
namespace {

void appendUsable(QStringList* list, const QString& entry) {
    const QString stripped = withoutCodeset(entry);
    if (!stripped.isEmpty() && stripped != u"C" && stripped != u"POSIX")
        list->append(stripped);
}

} // namespace

QString withoutCodeset(const QString& entry) {
    const qsizetype dot = entry.indexOf(u'.');
    if (dot < 0)
        return entry;
    // The modifier outlives the codeset: "sr_RS.UTF-8@latin" has its dot at 5 and its '@' at 11,
    // which gives "sr_RS@latin".
    const qsizetype at = entry.indexOf(u'@', dot);
    return entry.left(dot) + (at < 0 ? QString() : entry.mid(at));
}

QStringList preferred() {
    QStringList list;
    for (const QString& entry : environment::variable("LANGUAGE").split(u':'))
        appendUsable(&list, entry);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = environment::variable(name);
        if (!value.isEmpty()) {
            appendUsable(&list, value);
            // A non-empty "C" ends the search too, though it adds nothing.
            break;
        }
    }
    return list;
}

} // namespace platform::languages
