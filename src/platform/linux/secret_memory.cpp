#include "platform/secret_memory.h"

#include <sys/prctl.h>

namespace platform::secret_memory {

// Not dumpable, as ssh-agent and gpg-agent are: the kernel then also keeps the process's /proc
// entries from its user. Each exec of a child makes that child dumpable again.
void protectProcess() {
    ::prctl(PR_SET_DUMPABLE, 0);
}

} // namespace platform::secret_memory
