#include "platform/link_channel.h"

#include "platform/linux/small_file.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::link_channel {
namespace {

// The seals that make the memory file read-only for good: whoever holds it reads what the sender
// wrote, nothing else.
constexpr int contentSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
// More than any set of links the desktop hands over at once.
constexpr off_t maximumChannelSize = 1024 * 1024;

// The argument's memory is what /proc/<pid>/cmdline shows: the link's text gives way to the bare
// prefix and zero bytes, in place.
void overwriteWithPrefix(char* argument) {
    const size_t length = std::strlen(argument);
    const size_t prefixLength = std::strlen(linkPrefix);
    std::memset(argument, 0, length);
    std::memcpy(argument, linkPrefix, prefixLength < length ? prefixLength : length);
}

// The links one after another, each ended by a zero byte.
std::string joinedLinks(int argc, char** argv) {
    std::string joined;
    for (int index = 1; index < argc; ++index) {
        if (isLink(argv[index])) {
            joined += argv[index];
            joined += '\0';
        }
    }
    return joined;
}

int openChannel(const std::string& links) {
    // Not close-on-exec: the process this one becomes must inherit it.
    const int fd = ::memfd_create("kestrova-connect-links", MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (!files::writeAll(fd, links.data(), links.size()) ||
        ::fcntl(fd, F_ADD_SEALS, contentSeals) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<int> announcedDescriptor() {
    const char* value = std::getenv(descriptorVariable);
    if (!value)
        return std::nullopt;
    const std::string_view text(value);
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    ::unsetenv(descriptorVariable);
    if (error != std::errc() || end != text.data() + text.size() || fd < 3)
        return std::nullopt;
    return fd;
}

// The content of a memory file that sendLinks made: sealed, regular, small.
std::optional<std::string> readChannel(int fd) {
    struct stat status {};
    if (::fcntl(fd, F_GET_SEALS) != contentSeals || ::fstat(fd, &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size > maximumChannelSize)
        return std::nullopt;
    std::string content(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t count =
            ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        done += static_cast<size_t>(count);
    }
    return content;
}

std::vector<std::string> splitLinks(const std::string& content) {
    std::vector<std::string> links;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find('\0', start);
        if (end == std::string::npos)
            break;
        links.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return links;
}

std::vector<std::string> linksFromChannel() {
    const std::optional<int> fd = announcedDescriptor();
    if (!fd)
        return {};
    const std::optional<std::string> content = readChannel(*fd);
    // Accepted or not, the descriptor was handed over for this: it stays with nobody.
    ::close(*fd);
    return content ? splitLinks(*content) : std::vector<std::string>{};
}

} // namespace

bool isLink(const char* argument) {
    return std::strncmp(argument, linkPrefix, std::strlen(linkPrefix)) == 0;
}

bool sendLinks(int argc, char** argv) {
    const std::string links = joinedLinks(argc, argv);
    if (links.empty())
        return false;
    const int fd = openChannel(links);
    if (fd < 0)
        return false;
    char number[16];
    const auto result = std::to_chars(number, number + sizeof number - 1, fd);
    *result.ptr = '\0';
    ::setenv(descriptorVariable, number, 1);
    for (int index = 1; index < argc; ++index) {
        if (isLink(argv[index]))
            overwriteWithPrefix(argv[index]);
    }
    return true;
}

std::vector<std::string> receiveArguments(int argc, char** argv) {
    const std::vector<std::string> links = linksFromChannel();
    std::vector<std::string> arguments;
    size_t nextLink = 0;
    for (int index = 0; index < argc; ++index) {
        const bool link = index > 0 && isLink(argv[index]);
        if (link && nextLink < links.size())
            arguments.push_back(links[nextLink++]);
        else
            arguments.emplace_back(argv[index]);
        if (link)
            overwriteWithPrefix(argv[index]);
    }
    return arguments;
}

} // namespace platform::link_channel
