#pragma once
// Reading the small files the launcher depends on (state files, privacy answers, catalogs,
// Info.plist) without ever blocking or exhausting memory: whatever stands at the path, only a
// regular file of bounded size is read. Plain C++ and POSIX, so the probe can use it.

#include <cstddef>
#include <string>

namespace platform::files {

// Larger files are not the launcher's.
inline constexpr std::size_t defaultReadLimit = 1024 * 1024;

struct SmallFile {
    enum class Status {
        Read,     // content holds the whole file
        Absent,   // nothing at the path (or a parent that is not a folder)
        Unusable, // something is there, but not a readable regular file within the limit
    };
    Status status = Status::Absent;
    std::string content;
};

// Writes every byte, going on after interruptions; false when the descriptor takes no more.
bool writeAll(int fd, const char* data, std::size_t size);

// What tells one state of a file from another without reading it: a file replaced by rename
// has another inode, and any change of its content moves its change time, which no user can set.
struct FileIdentity {
    bool exists = false;
    bool regularFile = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0;
    long long modifiedSeconds = 0, modifiedNanoseconds = 0;
    long long changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of whatever stands at the path (following links); never blocks.
FileIdentity identify(const char* path);

// Opens without blocking (a FIFO or a device never waits for a writer), follows symbolic links,
// and reads at most `limit` bytes.
SmallFile readSmallFile(const char* path, std::size_t limit = defaultReadLimit);

} // namespace platform::files
