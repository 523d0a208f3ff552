#pragma once
// A pairing secret in the launcher's memory: overwritten once it has served (base/secret_text.h).
// What the launcher cannot overwrite (the buffers of the channels that links arrive through, the
// allocator's freed blocks) stays until something else takes its place, so the whole process is
// kept closed while it lives.

namespace platform::secret_memory {

// From now until the process ends: no core of it is written, and other processes of its user can
// neither attach to it nor read its memory. A program that a child runs is not covered.
void protectProcess();

} // namespace platform::secret_memory
