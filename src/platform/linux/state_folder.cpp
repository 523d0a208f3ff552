#include "platform/state_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::state_folder {

Standing standingOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? Standing::Absent : Standing::NotAFolder;
    if (!S_ISDIR(status.st_mode))
        return Standing::NotAFolder;
    // This process never changes its user.
    static const uid_t self = ::geteuid();
    if (status.st_uid != self)
        return Standing::NotOwned;
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return Standing::WritableByOthers;
    return Standing::Usable;
}

std::string homeStateFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + '/' + folderName;
}

} // namespace platform::state_folder
