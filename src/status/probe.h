#pragma once
// Where the permission probe runs from; its answer is read in status/answers.h.

#include "status/answers.h"

#include <QString>

// Where the probe runs from, when it is not the launcher's own executable (an
// Overridable<ProbeLocation>: a script that answers in a test).
struct ProbeLocation {
    QString executable;
};

// The executable the probe runs: the launcher's own, or the installed ProbeLocation's.
QString probeExecutable();
