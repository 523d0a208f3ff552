/*
 * Puts one token into a JSON object by splicing text: the other members are copied as raw slices
 * instead of being parsed and printed again. keepToken takes the lock first, then resolves the
 * link, reads the file, builds the new text with withToken and writes it. The scanning helpers
 * index without bounds checks in places, so they may run only on text that minijson has accepted.
 * Content that yields no object is moved aside before a fresh object is written in its place.
 */
#include "platform/linux/portal_file.h"

#include "base/mini_json.h"
#include "platform/files.h"
#include "platform/linux/privacy.h"
#include "platform/linux/small_file.h"
#include "platform/log.h"
#include "platform/permissions.h"
#include "platform/state_folder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::portal_file {
namespace {

// The receiver holds the lock only for one read-modify-write; one that holds it longer than this
// is not waited for, and the consent is not kept this time.
constexpr auto longestLockWait = std::chrono::seconds(5);

// Text that minijson accepted as one JSON value: scanning it needs no error handling.
std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

// From an opening quote to just after its closing quote.
std::size_t endOfString(std::string_view text, std::size_t at) {
    for (++at; text[at] != '"'; ++at) {
        if (text[at] == '\\')
            ++at;
    }
    return at + 1;
}

// A number, true, false or null ends at a comma, a closing bracket, white space or the end of the
// text. An object or array ends when its depth is back at zero: [1,[2]] counts 1, 2, 1, 0.
std::size_t endOfValue(std::string_view text, std::size_t at) {
    if (text[at] == '"')
        return endOfString(text, at);
    if (text[at] != '{' && text[at] != '[') {
        while (at < text.size() &&
               std::string_view(",}] \t\n\r").find(text[at]) == std::string_view::npos)
            ++at;
        return at;
    }
    int depth = 0;
    do {
        // Strings are jumped over whole, or a bracket inside one, as in ["]"], would upset the
        // depth.
        if (text[at] == '"') {
            at = endOfString(text, at);
            continue;
        }
        if (text[at] == '{' || text[at] == '[')
            ++depth;
        else if (text[at] == '}' || text[at] == ']')
            --depth;
        ++at;
    } while (depth > 0);
    return at;
}

// The text is a view into the scanned object and is valid only while that content lives.
struct RawMember {
    std::string name;      // decoded
    std::string_view text; // the name, the colon and the value as written
};

std::vector<RawMember> rawMembers(std::string_view object) {
    std::vector<RawMember> members;
    // Steps past the opening brace to the first name. In {} this lands on the closing brace, and
    // the loop does not run.
    std::size_t at = skipSpace(object, skipSpace(object, 0) + 1);
    while (object[at] == '"') {
        const std::size_t nameEnd = endOfString(object, at);
        const std::size_t valueStart = skipSpace(object, skipSpace(object, nameEnd) + 1);
        const std::size_t valueEnd = endOfValue(object, valueStart);
        members.push_back({base::minijson::parseValue(object.substr(at, nameEnd - at))->string,
                           object.substr(at, valueEnd - at)});
        at = skipSpace(object, valueEnd);
        if (object[at] == ',')
            at = skipSpace(object, at + 1);
    }
    return members;
}

std::string quoted(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out + '"';
}

// An exclusive flock held until the end of the scope.
class HeldLock {
  public:
    explicit HeldLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                     0600)) {
        // Tries without blocking every 2 ms, because a blocking flock has no time limit. An error
        // other than a busy lock or an interruption ends the attempts at once.
        const auto giveUp = std::chrono::steady_clock::now() + longestLockWait;
        while (fd_ >= 0 && !held_) {
            held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
            if (held_ || (errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > giveUp)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Closing the descriptor releases the flock. The lock file itself stays: if it were removed,
    // two processes could each lock a different file under the same name.
    ~HeldLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// The unreadable file keeps its content under a name of its own, beside where it stood.
bool moveAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_qs);
    // A taken name leads to the next suffix, from none through .1 up to .99; another error ends
    // the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside = path + u".unreadable-"_qs + stamp +
                              (attempt ? u'.' + QString::number(attempt) : QString());
        if (files::moveWithoutReplacing(path, aside)) {
            logLine(QStringLiteral("Connect moved the unreadable %1 aside to %2").arg(path, aside));
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    logLine(QStringLiteral("Connect could not move the unreadable %1 aside; the consent is not "
                           "kept")
                .arg(path));
    return false;
}

} // namespace

QString lockPathOf(const QString& portalFile) {
    return portalFile + u".lock"_qs;
}

// With name t and token y, {"a": 1, "t":"x"} becomes {"a": 1,"t":"y"}: the comma after each copied
// member is right because the new member always follows.
std::optional<std::string> withToken(std::string_view content, std::string_view name,
                                     std::string_view token) {
    const std::optional<base::minijson::Value> document = base::minijson::parseValue(content);
    if (!document || document->type != base::minijson::Value::Type::Object)
        return std::nullopt;
    std::string out = "{";
    for (const RawMember& member : rawMembers(content)) {
        if (member.name == name)
            continue;
        out += member.text;
        out += ',';
    }
    return out + quoted(name) + ':' + quoted(token) + '}';
}

bool keepToken(const QString& portalFile, const QString& name, const QString& token) {
    const QString folder = QFileInfo(portalFile).absolutePath();
    // Checked before locking, since taking the lock may create a file in that folder.
    if (state_folder::isRefused(state_folder::standingOf(QFile::encodeName(folder).toStdString())))
        return false;
    const HeldLock lock(lockPathOf(portalFile));
    if (!lock.held()) {
        logLine(QStringLiteral("Connect could not lock %1; the consent is not kept")
                    .arg(lockPathOf(portalFile)));
        return false;
    }
    // Reading and moving aside work on the link's target, so the link itself stays in place.
    const std::optional<QString> target = files::finalLinkTarget(portalFile);
    if (!target)
        return false;
    const files::SmallFile file = files::readSmallFile(QFile::encodeName(*target).constData(),
                                                       permissions::maximumPortalFileSize);
    std::optional<std::string> updated;
    if (file.status == files::SmallFile::Status::Read)
        updated = withToken(file.content, name.toStdString(), token.toStdString());
    if (!updated) {
        // An absent file has nothing to preserve. If moving aside fails, returning here keeps the
        // old content from being overwritten.
        if (file.status != files::SmallFile::Status::Absent && !moveAside(*target))
            return false;
        updated = withToken("{}", name.toStdString(), token.toStdString());
    }
    return files::writeAtomicallyThroughLinks(portalFile, QByteArray::fromStdString(*updated),
                                              0600);
}

} // namespace platform::portal_file
