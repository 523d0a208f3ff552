/*
 * Keeps the process non-dumpable while at least one Hold exists: the first saves the previous
 * setting, the last restores it if it was 1.
 */
#include "platform/secret_memory.h"

#include <sys/prctl.h>

namespace platform::secret_memory {
namespace {

int holds = 0;
int dumpableBefore = 1;

} // namespace

Hold::Hold() {
    if (holds++ == 0) {
        dumpableBefore = ::prctl(PR_GET_DUMPABLE);
        ::prctl(PR_SET_DUMPABLE, 0);
    }
}

Hold::~Hold() {
    if (--holds == 0 && dumpableBefore == 1)
        ::prctl(PR_SET_DUMPABLE, dumpableBefore);
}

} // namespace platform::secret_memory
