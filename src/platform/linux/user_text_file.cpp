#include "platform/linux/user_text_file.h"

#include "platform/files.h"
#include "platform/linux/small_file.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::desktop {
namespace {

// Real ones reach megabytes: a cap that fits them, and still bounds what is read.
constexpr qsizetype userFileLimit = 16 * 1024 * 1024;
constexpr std::size_t pieceSize = 64 * 1024;

// The file as it stands at the path, opened once and read from its start at each pass.
class Source {
  public:
    explicit Source(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(),
                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat status {};
        if (fd_ < 0)
            usable_ = errno == ENOENT || errno == ENOTDIR; // nothing there: no lines
        else
            usable_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_size <= userFileLimit;
    }
    ~Source() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // One pass over every line; false when the file could not be read whole (or grew past the
    // limit meanwhile).
    bool eachLine(const LineVisitor& visit) const {
        if (!usable_)
            return false;
        if (fd_ < 0)
            return true;
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            return false;
        LineSplitter lines;
        char piece[pieceSize];
        qsizetype total = 0;
        for (;;) {
            const ssize_t count = ::read(fd_, piece, sizeof piece);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 || (total += count) > userFileLimit)
                return false;
            if (count == 0)
                break;
            lines.take(QByteArrayView(piece, count), visit);
        }
        lines.finish(visit);
        return true;
    }

  private:
    int fd_ = -1;
    bool usable_ = false;
};

// The new content, written beside the file under a name of its own and given the file's name
// only when whole; removed otherwise.
class Replacement {
  public:
    Replacement(const QString& path, unsigned mode) : path_(QFile::encodeName(path)), mode_(mode) {
        const QFileInfo target(path);
        temporary_ =
            QFile::encodeName(target.absolutePath() + u"/."_qs + target.fileName() + u".XXXXXX"_qs);
        // mkostemp creates the file with mode 0600 whatever the umask.
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        buffer_.reserve(pieceSize);
    }
    ~Replacement() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_ && !temporary_.isEmpty())
            ::unlink(temporary_.constData());
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool write(QByteArrayView piece) {
        if (fd_ < 0)
            return false;
        if (buffer_.size() + piece.size() > qsizetype(pieceSize) && !flush())
            return false;
        if (piece.size() > qsizetype(pieceSize))
            return files::writeAll(fd_, piece.data(), std::size_t(piece.size()));
        buffer_.append(piece);
        return true;
    }

    bool commit() {
        if (fd_ < 0 || !flush() || (mode_ != 0600 && ::fchmod(fd_, mode_) != 0))
            return false;
        const int fd = std::exchange(fd_, -1);
        committed_ = ::close(fd) == 0 && ::rename(temporary_.constData(), path_.constData()) == 0;
        return committed_;
    }

  private:
    bool flush() {
        const bool written = files::writeAll(fd_, buffer_.constData(), std::size_t(buffer_.size()));
        buffer_.resize(0);
        return written;
    }

    QByteArray path_, temporary_, buffer_;
    unsigned mode_;
    int fd_ = -1;
    bool committed_ = false;
};

// A file without write permission was made read-only on purpose (a configuration manager keeps it
// so): replacing it by rename, which its folder may allow, would defeat that.
bool isReadOnly(const QString& path, unsigned mode) {
    return (mode & 0222) == 0 || !files::isWritable(path);
}

bool writeEdited(const Source& source, LineEdit& edit, const QString& target, unsigned mode) {
    Replacement replacement(target, mode);
    const TextSink sink = [&](QByteArrayView piece) { return replacement.write(piece); };
    bool written = true;
    const bool read = source.eachLine([&](QByteArrayView body, QByteArrayView end) {
        written = written && edit.write(body, end, sink);
    });
    return read && written && edit.finish(sink) && replacement.commit();
}

} // namespace

bool editUserFile(const QString& path, LineEdit& edit, const QString& advice, bool* changed) {
    if (files::isAbsent(path))
        files::createDirectory(QFileInfo(path).absolutePath(), 0755);
    const std::optional<QString> target = files::writeTarget(path);
    if (!target) {
        logLine(u"Connect left %1 as it is: its symbolic link leads to no folder; to open links "
                "with Connect, %2"_qs.arg(path, advice));
        return false;
    }
    const Source source(*target);
    if (!source.eachLine([&](QByteArrayView body, QByteArrayView end) { edit.plan(body, end); })) {
        logLine(u"Connect left %1 as it is: it could not be read whole; to open links with "
                "Connect, %2"_qs.arg(path, advice));
        return false;
    }
    if (!edit.changes())
        return true;
    const std::optional<unsigned> mode = files::permissions(*target);
    if ((mode && isReadOnly(*target, *mode)) ||
        !writeEdited(source, edit, *target, mode.value_or(0644))) {
        logLine(u"Connect could not change %1, which stays as it is; %2"_qs.arg(*target, advice));
        return false;
    }
    *changed = true;
    return true;
}

} // namespace platform::desktop
