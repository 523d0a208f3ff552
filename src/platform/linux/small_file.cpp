/*
 * Does bounded reading, complete writing and identity checks directly on POSIX calls. Reading
 * opens the path first and then examines the open descriptor, so type and size belong to the file
 * being read even if the path is replaced meanwhile. Failures come back as values: false, a
 * default FileIdentity, or a status other than Read with empty content.
 */
#include "platform/linux/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {
namespace {

SmallFile unusable() {
    return {SmallFile::Status::Unusable, {}};
}

// Closes the descriptor on every return path of readSmallFile; a copy would close the same number
// twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd, data + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying it might never end.
        if (count <= 0)
            return false;
        // A write may be partial: if 4 of 10 bytes are taken, the next call starts at offset 4
        // with 6 left.
        written += static_cast<std::size_t>(count);
    }
    return true;
}

FileIdentity identify(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0)
        return {};
    return {true,
            S_ISREG(status.st_mode),
            static_cast<unsigned long long>(status.st_dev),
            static_cast<unsigned long long>(status.st_ino),
            static_cast<long long>(status.st_size),
            static_cast<long long>(status.st_mtim.tv_sec),
            static_cast<long long>(status.st_mtim.tv_nsec),
            static_cast<long long>(status.st_ctim.tv_sec),
            static_cast<long long>(status.st_ctim.tv_nsec)};
}

SmallFile readSmallFile(const char* path, std::size_t limit) {
    const Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const bool absent = errno == ENOENT || errno == ENOTDIR;
        return absent ? SmallFile{} : unusable();
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::size_t>(status.st_size) > limit)
        return unusable();
    SmallFile result{SmallFile::Status::Read, {}};
    char buffer[16384];
    // With a limit of 100, a file measured at 90 bytes that has grown to 120 is refused, not cut
    // short.
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return unusable();
        if (count == 0)
            return result;
        // The file may have grown since it was measured.
        if (result.content.size() + static_cast<std::size_t>(count) > limit)
            return unusable();
        result.content.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace platform::files
