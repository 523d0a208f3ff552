// The user's mimeapps.list as the launcher edits it: any bytes at all (other programs and the
// user write it, in any encoding and with any line endings). Whatever it holds, setting our
// default and taking our entry out change nothing but the lines of our scheme (and, for the
// default, its group header and the line break of the line before), setting it twice changes
// nothing more, the default is ours afterwards unless an installed handler stood there (and reads
// back as ours), and removal names our entry nowhere it looked. Read in pieces, as a file is
// read, the text has the same lines as when it is read whole.

#include "fuzz_support.h"
#include "platform/linux/mimeapps_text.h"

#include <algorithm>

using namespace platform::desktop;

namespace {

const QByteArray type = "x-scheme-handler/kestrova-connect";
const QByteArray ours = "com.kestrova.remote-mcp.desktop";

// Which handlers count as installed is part of the input: its first byte.
EntryTest installedBy(uint8_t seed) {
    return [seed](const QByteArray& desktopFile) {
        return desktopFile != ours && ((qHash(desktopFile) ^ seed) & 1) != 0;
    };
}

// The lines the edits must not touch: all but those whose key is our scheme and the group
// headers of the defaults, each without the line break that ends it.
QByteArrayList untouchedLines(const QByteArray& text) {
    QByteArrayList kept;
    for (QByteArray line : text.split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        const bool header = line.trimmed().startsWith('[');
        const bool ourKey =
            !header && line.contains('=') && line.left(line.indexOf('=')).trimmed() == type;
        if (!ourKey && line.trimmed() != "[Default Applications]" && !line.isEmpty())
            kept << line;
    }
    return kept;
}

// The handlers our scheme's lines name in the given groups.
QByteArrayList handlersIn(const QByteArray& text, const QByteArrayList& groups) {
    QByteArrayList handlers;
    bool inGroup = false;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inGroup = groups.contains(trimmed);
        } else if (inGroup && trimmed.contains('=') &&
                   trimmed.left(trimmed.indexOf('=')).trimmed() == type) {
            for (const QByteArray& handler : trimmed.mid(trimmed.indexOf('=') + 1).split(';')) {
                if (!handler.trimmed().isEmpty())
                    handlers << handler.trimmed();
            }
        }
    }
    return handlers;
}

// The lines of the text as one pass hands them over, each body and its line break.
QByteArrayList linesOf(const QByteArray& text) {
    QByteArrayList lines;
    forEachLine(text, [&](QByteArrayView body, QByteArrayView end) {
        lines << body.toByteArray() + '|' + end.toByteArray();
    });
    return lines;
}

// The same text read in pieces whose sizes the seed picks, as a file is read: the same lines.
void checkPieces(const QByteArray& text, uint8_t seed) {
    LineSplitter splitter;
    QByteArrayList lines;
    const LineVisitor collect = [&](QByteArrayView body, QByteArrayView end) {
        lines << body.toByteArray() + '|' + end.toByteArray();
    };
    qsizetype at = 0;
    for (qsizetype step = 0; at < text.size(); ++step) {
        const qsizetype length = std::min(text.size() - at, qsizetype(1 + (seed + step * 7) % 13));
        splitter.take(QByteArrayView(text).sliced(at, length), collect);
        at += length;
    }
    splitter.finish(collect);
    KC_FUZZ_CHECK(lines == linesOf(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const EntryTest installed = installedBy(data[0]);
    const QByteArray text = kcfuzz::bytes(data + 1, size - 1);
    checkPieces(text, data[0]);

    const QByteArray set = withDefaultApplication(text, type, ours, installed);
    KC_FUZZ_CHECK(withDefaultApplication(set, type, ours, installed) == set);
    KC_FUZZ_CHECK(untouchedLines(set) == untouchedLines(text));
    if (set != text) {
        KC_FUZZ_CHECK(set.startsWith(text.left(text.indexOf('\n') < 0 ? 0 : text.indexOf('\n'))));
        const QByteArrayList defaults = handlersIn(set, {"[Default Applications]"});
        KC_FUZZ_CHECK(defaults.contains(ours));
        KC_FUZZ_CHECK(defaultApplications(set, type).contains(ours));
        for (const QByteArray& handler : handlersIn(text, {"[Default Applications]"}))
            KC_FUZZ_CHECK(!installed(handler));
    }

    for (const QByteArray& before : {text, set}) {
        const QByteArray removed = withoutApplication(before, type, ours);
        KC_FUZZ_CHECK(withoutApplication(removed, type, ours) == removed);
        KC_FUZZ_CHECK(removed.size() <= before.size());
        KC_FUZZ_CHECK(untouchedLines(removed) == untouchedLines(before));
        KC_FUZZ_CHECK(!handlersIn(removed, {"[Default Applications]", "[Added Associations]"})
                           .contains(ours));
        KC_FUZZ_CHECK(!defaultApplications(removed, type).contains(ours));
    }
    return 0;
}
