#pragma once
// Editing the text of mimeapps.list, the user's choice of handlers: every byte that is not ours
// kept. A user's file can be megabytes, so an edit takes the text line by line in two passes (one
// that finds the lines to change, one that writes the text anew) and never holds it whole; the
// byte-array forms below run the same edit over text in memory.

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <functional>
#include <memory>

namespace platform::desktop {

using EntryTest = std::function<bool(const QByteArray& desktopFile)>;
// Takes the next piece of the edited text; false when it could not be kept (the edit fails).
using TextSink = std::function<bool(QByteArrayView piece)>;

// One edit. Each pass hands over every line of the same text in order: its body and the line
// break that ends it ("\n", "\r\n", or nothing for a last line without one).
class LineEdit {
  public:
    virtual ~LineEdit() = default;
    virtual void plan(QByteArrayView body, QByteArrayView end) = 0;
    // After the first pass: whether the text changes at all.
    virtual bool changes() const = 0;
    // The second pass, then the end of the text.
    virtual bool write(QByteArrayView body, QByteArrayView end, const TextSink& sink) = 0;
    virtual bool finish(const TextSink& sink) = 0;
};

// Makes the desktop file the default handler of a MIME type or scheme
// ("x-scheme-handler/<scheme>"), as xdg-mime sets it, but only where the type has no default yet,
// or its default names the desktop file or only entries that are no longer installed: a handler
// the user chose stays. Every other byte (lines, groups, comments, line endings, text that is not
// UTF-8) is kept as it was.
std::unique_ptr<LineEdit> defaultApplicationEdit(const QByteArray& mimeType,
                                                 const QByteArray& desktopFile,
                                                 const EntryTest& installed);
// Takes the desktop file out of the type's default and added handlers: a line that names only it
// goes, a line that names others too keeps them.
std::unique_ptr<LineEdit> applicationRemoval(const QByteArray& mimeType,
                                             const QByteArray& desktopFile);

using LineVisitor = std::function<void(QByteArrayView body, QByteArrayView end)>;

// Hands every line of the text to the visitor, as a pass of an edit takes them.
void forEachLine(QByteArrayView text, const LineVisitor& visit);

// The same for a text that arrives in pieces: a line that a piece does not end waits for the
// next one (a line break split between two included).
class LineSplitter {
  public:
    void take(QByteArrayView piece, const LineVisitor& visit);
    // The text has ended: its last line, if it has no line break.
    void finish(const LineVisitor& visit);

  private:
    QByteArray pending_;
};

// The edits over text in memory: the edited bytes, or the same bytes when nothing changes.
QByteArray withDefaultApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                                  const QByteArray& desktopFile, const EntryTest& installed);
QByteArray withoutApplication(const QByteArray& mimeapps, const QByteArray& mimeType,
                              const QByteArray& desktopFile);
// The desktop files that the [Default Applications] lines of the type name, in order.
QByteArrayList defaultApplications(const QByteArray& mimeapps, const QByteArray& mimeType);

} // namespace platform::desktop
