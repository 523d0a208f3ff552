#include "platform/memory.h"

#include <malloc.h>

namespace platform::memory {

// glibc returns only the free space at the top of its heap by itself; malloc_trim also releases
// the free pages between the blocks still in use, in every arena.
void returnUnused() {
    malloc_trim(0);
}

} // namespace platform::memory
