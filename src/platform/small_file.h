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

// Opens without blocking (a FIFO or a device never waits for a writer), follows symbolic links,
// and reads at most `limit` bytes.
SmallFile readSmallFile(const char* path, std::size_t limit = defaultReadLimit);

} // namespace platform::files
