#pragma once
// A pairing secret in the launcher's memory: overwritten once it has served (base/secret_text.h),
// and kept from core dumps and debuggers of the same user while it is held.

#include "base/secret_text.h"

namespace platform::secret_memory {

// While any hold exists the process is not dumpable (no core of it is written, and other processes
// of its user cannot read its memory); once the last ends it is as before.
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

} // namespace platform::secret_memory
