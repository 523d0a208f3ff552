#include "platform/linux/mimeapps_text.h"

#include <QByteArrayList>
#include <QList>

namespace platform::desktop {
namespace {

// One line of mimeapps.list as it stands in the file: its text, and the line break that ends it
// ("\n", "\r\n", or nothing for a last line without one).
struct Line {
    QByteArray body;
    QByteArray end;
};

QList<Line> splitLines(const QByteArray& text) {
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        if (newline < 0) {
            lines.append({text.mid(start), {}});
            break;
        }
        const bool crlf = newline > start && text.at(newline - 1) == '\r';
        const qsizetype bodyEnd = crlf ? newline - 1 : newline;
        lines.append({text.mid(start, bodyEnd - start), crlf ? "\r\n"_qba : "\n"_qba});
        start = newline + 1;
    }
    return lines;
}

QByteArray joinLines(const QList<Line>& lines) {
    QByteArray text;
    for (const Line& line : lines)
        text += line.body + line.end;
    return text;
}

// The line break the file uses, for the lines that are added to it.
QByteArray lineBreakOf(const QList<Line>& lines) {
    for (const Line& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return "\n"_qba;
}

bool isGroupHeader(const Line& line) {
    return line.body.trimmed().startsWith('[');
}

// The key of an entry line; empty for anything else.
QByteArray keyOf(const Line& line) {
    const qsizetype equals = line.body.indexOf('=');
    return equals < 0 || isGroupHeader(line) ? QByteArray() : line.body.left(equals).trimmed();
}

// The desktop files that an entry line names, in order.
QByteArrayList handlersOf(const Line& line) {
    QByteArrayList handlers;
    for (const QByteArray& part : line.body.mid(line.body.indexOf('=') + 1).split(';')) {
        if (!part.trimmed().isEmpty())
            handlers << part.trimmed();
    }
    return handlers;
}

const QByteArray defaultsGroup = "[Default Applications]"_qba;
const QByteArray addedGroup = "[Added Associations]"_qba;

// Where the type's entries stand in the given groups, and where the first of those groups starts.
struct Entries {
    QList<qsizetype> at;
    qsizetype firstGroupAt = -1;
};

Entries entriesOf(const QList<Line>& lines, const QByteArray& mimeType,
                  const QByteArrayList& groups) {
    Entries entries;
    bool inGroup = false;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (isGroupHeader(lines.at(index))) {
            inGroup = groups.contains(lines.at(index).body.trimmed());
            if (inGroup && entries.firstGroupAt < 0)
                entries.firstGroupAt = index;
        } else if (inGroup && keyOf(lines.at(index)) == mimeType) {
            entries.at << index;
        }
    }
    return entries;
}

// The line, ended, so that another can follow it.
void endLine(Line& line, const QByteArray& lineBreak) {
    if (line.end.isEmpty())
        line.end = lineBreak;
}

} // namespace

QByteArray withDefaultApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                                  const QByteArray& desktopFile, const EntryTest& installed) {
    QList<Line> lines = splitLines(mimeapps);
    const Entries entries = entriesOf(lines, mimeType, {defaultsGroup});
    for (const qsizetype at : entries.at) {
        for (const QByteArray& handler : handlersOf(lines.at(at))) {
            if (handler == desktopFile || installed(handler))
                return mimeapps;
        }
    }
    const QByteArray lineBreak = lineBreakOf(lines);
    if (!entries.at.isEmpty()) {
        // Every default there is names nothing that could open the links.
        for (const qsizetype at : entries.at) {
            Line& line = lines[at];
            line.body = line.body.left(line.body.indexOf('=') + 1) + desktopFile;
        }
    } else if (entries.firstGroupAt >= 0) {
        endLine(lines[entries.firstGroupAt], lineBreak);
        lines.insert(entries.firstGroupAt + 1, {mimeType + '=' + desktopFile, lineBreak});
    } else {
        if (!lines.isEmpty())
            endLine(lines.last(), lineBreak);
        lines.append({defaultsGroup, lineBreak});
        lines.append({mimeType + '=' + desktopFile, lineBreak});
    }
    return joinLines(lines);
}

QByteArrayList defaultApplications(const QByteArray& mimeapps, const QByteArray& mimeType) {
    const QList<Line> lines = splitLines(mimeapps);
    QByteArrayList handlers;
    for (const qsizetype at : entriesOf(lines, mimeType, {defaultsGroup}).at)
        handlers << handlersOf(lines.at(at));
    return handlers;
}

QByteArray withoutApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                              const QByteArray& desktopFile) {
    QList<Line> lines = splitLines(mimeapps);
    const Entries entries = entriesOf(lines, mimeType, {defaultsGroup, addedGroup});
    bool changed = false;
    for (qsizetype index = entries.at.size() - 1; index >= 0; --index) {
        Line& line = lines[entries.at.at(index)];
        if (!handlersOf(line).contains(desktopFile))
            continue;
        changed = true;
        const qsizetype valueStart = line.body.indexOf('=') + 1;
        QByteArrayList kept;
        for (const QByteArray& part : line.body.mid(valueStart).split(';')) {
            if (part.trimmed() != desktopFile)
                kept << part;
        }
        line.body = line.body.left(valueStart) + kept.join(';');
        if (handlersOf(line).isEmpty())
            lines.removeAt(entries.at.at(index));
    }
    return changed ? joinLines(lines) : mimeapps;
}

} // namespace platform::desktop
