#pragma once
// Reading the permission probe's answer.

#include <QByteArray>
#include <QJsonObject>
#include <optional>

struct ProbeAnswer {
    bool valid = false;
    bool screenRecording = false;
    bool accessibility = false;
};

// Valid when the child exited with 0 and printed an object whose "screen_recording" and
// "accessibility" are both numbers or booleans.
ProbeAnswer readProbeAnswer(bool exitedWithZero, const QByteArray& output);

// Where the probe runs from, when it is not the launcher's own executable (an
// Overridable<ProbeLocation>: a script that answers in a test).
struct ProbeLocation {
    QString executable;
};

// The executable the probe runs: the launcher's own, or the installed ProbeLocation's.
QString probeExecutable();
