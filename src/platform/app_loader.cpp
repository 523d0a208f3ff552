/*
 * Loads the application library into this process and hands control to its entry function, whose
 * return value becomes the result.
 */
#include "platform/app_loader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

using EntryFunction = int (*)(int, char**);

std::string executableDirectory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    // Cuts the file name off: "/opt/app/bin/x" gives "/opt/app/bin".
    std::string full(path, static_cast<size_t>(length));
    const auto slash = full.rfind('/');
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

void* openLibrary() {
    const std::string directory = executableDirectory();
    // The bundle's Frameworks folder goes first, then the executable's own folder. RTLD_NOW
    // resolves the functions at load time, so a missing one fails here and not in mid-run.
    for (const char* relative : {"/../Frameworks/libkestrova-connect.so", "/libkestrova-connect.so"}) {
        if (void* handle = ::dlopen((directory + relative).c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
    }
    return nullptr;
}

} // namespace

int runApplicationLibrary(int argc, char** argv) {
    void* library = openLibrary();
    if (!library) {
        // After two failed attempts, dlerror describes the second path.
        std::fprintf(stderr, "kestrova-connect: cannot load the application library: %s\n",
                     ::dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(library, applicationEntryName));
    if (!entry) {
        std::fprintf(stderr, "kestrova-connect: the application library has no entry\n");
        return 1;
    }
    return entry(argc, argv);
}

} // namespace platform
