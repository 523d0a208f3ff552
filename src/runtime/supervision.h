#pragma once
// Keeping the receiver runtime alive.

// The wait before the next start after this many failed starts in a row (1 or more): 5 s after
// the first, doubling, never more than 60 s.
double receiverRetryDelay(int failedStarts);
