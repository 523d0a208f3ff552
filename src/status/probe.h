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

// The executable the probe runs: the launcher's own, unless tests point it elsewhere.
QString probeExecutable();
void setProbeExecutableForTesting(const std::optional<QString>& executable);
