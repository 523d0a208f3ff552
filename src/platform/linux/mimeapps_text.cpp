#include "platform/linux/mimeapps_text.h"

#include <QList>

namespace platform::desktop {
namespace {

const QByteArray defaultsGroup = "[Default Applications]"_qba;
const QByteArray addedGroup = "[Added Associations]"_qba;

bool isGroupHeader(QByteArrayView body) {
    return body.trimmed().startsWith('[');
}

// The key of an entry line; empty for anything else.
QByteArrayView keyOf(QByteArrayView body) {
    const qsizetype equals = body.indexOf('=');
    return equals < 0 || isGroupHeader(body) ? QByteArrayView() : body.first(equals).trimmed();
}

// The parts of an entry line's value, between its semicolons, untrimmed.
QList<QByteArrayView> valuePartsOf(QByteArrayView body) {
    QList<QByteArrayView> parts;
    QByteArrayView value = body.sliced(body.indexOf('=') + 1);
    for (qsizetype semicolon = value.indexOf(';'); semicolon >= 0; semicolon = value.indexOf(';')) {
        parts << value.first(semicolon);
        value = value.sliced(semicolon + 1);
    }
    parts << value;
    return parts;
}

// The desktop files that an entry line names, in order.
QByteArrayList handlersOf(QByteArrayView body) {
    QByteArrayList handlers;
    for (const QByteArrayView part : valuePartsOf(body)) {
        if (!part.trimmed().isEmpty())
            handlers << part.trimmed().toByteArray();
    }
    return handlers;
}

// Which group the lines stand in, line by line.
class GroupTracker {
  public:
    explicit GroupTracker(QByteArrayList groups) : groups_(std::move(groups)) {}
    // Takes the next line; whether it is an entry of the type in one of the groups.
    bool isEntry(QByteArrayView body, QByteArrayView mimeType) {
        if (isGroupHeader(body)) {
            inGroup_ = groups_.contains(body.trimmed());
            opensGroup_ = inGroup_;
            return false;
        }
        opensGroup_ = false;
        return inGroup_ && keyOf(body) == mimeType;
    }
    // Whether the line just taken opened one of the groups.
    bool openedGroup() const { return opensGroup_; }

  private:
    QByteArrayList groups_;
    bool inGroup_ = false;
    bool opensGroup_ = false;
};

bool put(const TextSink& sink, QByteArrayView first, QByteArrayView second = {},
         QByteArrayView third = {}) {
    return sink(first) && (second.isEmpty() || sink(second)) && (third.isEmpty() || sink(third));
}

class DefaultApplicationEdit final : public LineEdit {
  public:
    DefaultApplicationEdit(QByteArray mimeType, QByteArray desktopFile, EntryTest installed)
        : mimeType_(std::move(mimeType)), desktopFile_(std::move(desktopFile)),
          installed_(std::move(installed)) {}

    void plan(QByteArrayView body, QByteArrayView end) override {
        const qsizetype index = planned_++;
        if (lineBreak_.isEmpty() && !end.isEmpty())
            lineBreak_ = end.toByteArray();
        lastLineEnded_ = !end.isEmpty();
        const bool entry = planGroups_.isEntry(body, mimeType_);
        if (planGroups_.openedGroup() && firstGroupAt_ < 0)
            firstGroupAt_ = index;
        if (!entry || handled_)
            return;
        entries_ << index;
        for (const QByteArray& handler : handlersOf(body)) {
            if (handler == desktopFile_ || installed_(handler))
                handled_ = true;
        }
    }

    bool changes() const override { return !handled_; }

    bool write(QByteArrayView body, QByteArrayView end, const TextSink& sink) override {
        const qsizetype index = written_++;
        if (entries_.contains(index))
            // Every default there is names nothing that could open the links.
            return put(sink, body.first(body.indexOf('=') + 1), desktopFile_, end);
        if (!put(sink, body, end))
            return false;
        if (!entries_.isEmpty() || index != firstGroupAt_)
            return true;
        return (!end.isEmpty() || sink(lineBreak())) && putEntry(sink);
    }

    bool finish(const TextSink& sink) override {
        if (!entries_.isEmpty() || firstGroupAt_ >= 0)
            return true;
        if (planned_ > 0 && !lastLineEnded_ && !sink(lineBreak()))
            return false;
        return put(sink, defaultsGroup, lineBreak()) && putEntry(sink);
    }

  private:
    // The line break the file uses, for the lines that are added to it.
    QByteArrayView lineBreak() const {
        return lineBreak_.isEmpty() ? QByteArrayView("\n") : QByteArrayView(lineBreak_);
    }
    bool putEntry(const TextSink& sink) const {
        return put(sink, mimeType_ + '=', desktopFile_, lineBreak());
    }

    QByteArray mimeType_, desktopFile_;
    EntryTest installed_;
    GroupTracker planGroups_{{defaultsGroup}};
    QList<qsizetype> entries_;
    qsizetype firstGroupAt_ = -1;
    qsizetype planned_ = 0, written_ = 0;
    QByteArray lineBreak_;
    bool lastLineEnded_ = false;
    bool handled_ = false;
};

class ApplicationRemoval final : public LineEdit {
  public:
    ApplicationRemoval(QByteArray mimeType, QByteArray desktopFile)
        : mimeType_(std::move(mimeType)), desktopFile_(std::move(desktopFile)) {}

    void plan(QByteArrayView body, QByteArrayView) override {
        const qsizetype index = planned_++;
        if (groups_.isEntry(body, mimeType_) && handlersOf(body).contains(desktopFile_))
            entries_ << index;
    }

    bool changes() const override { return !entries_.isEmpty(); }

    bool write(QByteArrayView body, QByteArrayView end, const TextSink& sink) override {
        if (!entries_.contains(written_++))
            return put(sink, body, end);
        const qsizetype valueStart = body.indexOf('=') + 1;
        QByteArray kept = body.first(valueStart).toByteArray();
        bool first = true;
        for (const QByteArrayView part : valuePartsOf(body)) {
            if (part.trimmed() == desktopFile_)
                continue;
            if (!first)
                kept += ';';
            kept += part;
            first = false;
        }
        // A line that names nothing any more goes, with its line break.
        return handlersOf(kept).isEmpty() || put(sink, kept, end);
    }

    bool finish(const TextSink&) override { return true; }

  private:
    QByteArray mimeType_, desktopFile_;
    GroupTracker groups_{{defaultsGroup, addedGroup}};
    QList<qsizetype> entries_;
    qsizetype planned_ = 0, written_ = 0;
};

QByteArray applied(LineEdit& edit, const QByteArray& text) {
    forEachLine(text, [&](QByteArrayView body, QByteArrayView end) { edit.plan(body, end); });
    if (!edit.changes())
        return text;
    QByteArray edited;
    edited.reserve(text.size() + 256);
    const TextSink append = [&](QByteArrayView piece) {
        edited.append(piece);
        return true;
    };
    forEachLine(text,
                [&](QByteArrayView body, QByteArrayView end) { edit.write(body, end, append); });
    edit.finish(append);
    return edited;
}

} // namespace

std::unique_ptr<LineEdit> defaultApplicationEdit(const QByteArray& mimeType,
                                                 const QByteArray& desktopFile,
                                                 const EntryTest& installed) {
    return std::make_unique<DefaultApplicationEdit>(mimeType, desktopFile, installed);
}

std::unique_ptr<LineEdit> applicationRemoval(const QByteArray& mimeType,
                                             const QByteArray& desktopFile) {
    return std::make_unique<ApplicationRemoval>(mimeType, desktopFile);
}

void forEachLine(QByteArrayView text, const LineVisitor& visit) {
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        if (newline < 0) {
            visit(text.sliced(start), {});
            return;
        }
        const bool crlf = newline > start && text.at(newline - 1) == '\r';
        const qsizetype bodyEnd = crlf ? newline - 1 : newline;
        visit(text.sliced(start, bodyEnd - start), text.sliced(bodyEnd, newline + 1 - bodyEnd));
        start = newline + 1;
    }
}

void LineSplitter::take(QByteArrayView piece, const LineVisitor& visit) {
    const qsizetype lastNewline = piece.lastIndexOf('\n');
    if (lastNewline < 0) {
        pending_.append(piece);
        return;
    }
    if (pending_.isEmpty()) {
        forEachLine(piece.first(lastNewline + 1), visit);
    } else {
        pending_.append(piece.first(lastNewline + 1));
        forEachLine(pending_, visit);
        pending_.resize(0);
    }
    pending_.append(piece.sliced(lastNewline + 1));
}

void LineSplitter::finish(const LineVisitor& visit) {
    forEachLine(pending_, visit);
    pending_.clear();
}

QByteArray withDefaultApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                                  const QByteArray& desktopFile, const EntryTest& installed) {
    DefaultApplicationEdit edit(mimeType, desktopFile, installed);
    return applied(edit, mimeapps);
}

QByteArray withoutApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                              const QByteArray& desktopFile) {
    ApplicationRemoval edit(mimeType, desktopFile);
    return applied(edit, mimeapps);
}

QByteArrayList defaultApplications(const QByteArray& mimeapps, const QByteArray& mimeType) {
    GroupTracker groups({defaultsGroup});
    QByteArrayList handlers;
    forEachLine(mimeapps, [&](QByteArrayView body, QByteArrayView) {
        if (groups.isEntry(body, mimeType))
            handlers << handlersOf(body);
    });
    return handlers;
}

} // namespace platform::desktop
