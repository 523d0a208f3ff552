#pragma once
// The process's own memory.

namespace platform::memory {

// Gives the system back the free memory that the allocator still holds: for a process that stays
// at rest for hours after a burst of work at its start.
void returnUnused();

} // namespace platform::memory
